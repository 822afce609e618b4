// Save when the host refuses a step: each failure has its message, the old
// file stays as it was and no temporary is left (the host calls fail
// through the DOS layer's host file seam).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "edit_rig.h"
#include "drives.h"
#include "scratch_dir.h"
#include "voc_fixture.h"

namespace {

namespace fs = std::filesystem;
using edit_rig::Rig;

// The system's calls, but the named one fails with an errno.
class FailingFiles : public pc::HostFiles {
public:
    FailingFiles(std::string call, int error) : call_(std::move(call)), error_(error) {}
    long write(int fd, const void* data, std::size_t n) override {
        if (call_ == "write nothing") {  // a write that takes no byte, with an errno of some earlier call
            errno = error_;
            return 0;
        }
        return call_ == "write" ? fail() : HostFiles::write(fd, data, n);
    }
    int fsync(int fd) override { return call_ == "fsync" ? fail() : HostFiles::fsync(fd); }
    int rename(const char* from, const char* to) override {
        return call_ == "rename" ? fail() : HostFiles::rename(from, to);
    }

private:
    int fail() {
        errno = error_;
        return -1;
    }
    std::string call_;
    int error_;
};

std::map<std::string, std::string> folder(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

TEST(SaveFailure, EachFailureSaysWhyAndKeepsTheOldFile) {
    const std::string disk_full = "ERROR: Not enough disk space, file not saved";
    const std::string write_error = "ERROR: Error writing output file, file not saved";
    const std::string replace_error = "ERROR: Error replacing output file, file not saved";
    struct Case {
        const char* call;
        int error;
        const std::string& message;
        std::size_t samples = 100000;  // 100 fit in the stream's buffer: the write comes at its close
    } cases[] = {
        {"write", ENOSPC, disk_full},
        {"write", EDQUOT, disk_full},
        {"write", EIO, write_error},
        {"fsync", ENOSPC, disk_full},
        {"fsync", EIO, replace_error},
        {"rename", ENOSPC, disk_full},
        {"rename", EACCES, replace_error},
        {"write", ENOSPC, disk_full, 100},
        {"write", EIO, write_error, 100},
        {"write nothing", EIO, disk_full},
        {"write nothing", EIO, disk_full, 100},
        {"write nothing", EINTR, disk_full, 100},  // no byte taken is no interruption to retry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error) + ", " + std::to_string(c.samples) +
                     " samples");
        const fs::path dir = fs::path(scratch::path_for(
            "program", std::string(c.call) + std::to_string(c.error) + "_" + std::to_string(c.samples)));
        fs::create_directories(dir);
        std::ofstream(dir / "OUT.VOC", std::ios::binary) << "the old file";
        pc::Config config;
        config.mounts = {{'C', dir.string()}};
        // The name's window first: one cell of its margin in white, its fill.
        Rig rig("text 157 235 15 1\ntype out.voc\nkey ENTER\n" + edit_rig::read_message(c.message) + edit_rig::kOk,
                config);
        FailingFiles files(c.call, c.error);
        rig.machine().drives().set_host_files(&files);
        rig.load(std::vector<std::uint8_t>(c.samples, 0x90));
        testing::internal::CaptureStdout();
        zeb::save_command();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "?\n" + edit_rig::shown(c.message));
        EXPECT_TRUE(rig.script_done());
        EXPECT_EQ(folder(dir), (std::map<std::string, std::string>{{"OUT.VOC", "the old file"}}));
        rig.machine().drives().set_host_files(nullptr);
    }
}

// A file system without unnamed files: the temporary is a named file from
// the start, and it is never the typed name in any case, nor that name with
// the blanks and dots that end it dropped.  (Were it that name, the save
// would find the temporary as "the same name in another case" and keep the
// temporary's spelling.)  A new name of the temporary's is saved as typed,
// and one only as long as a temporary's still takes it when the others are
// taken.
class NoUnnamedFiles : public pc::HostFiles {
public:
    int create_unnamed(const char*) override {
        errno = EOPNOTSUPP;
        return -1;
    }
};

TEST(SaveWithoutUnnamedFiles, TheTemporaryIsNeverTheTypedName) {
    std::map<std::string, std::string> numbered;  // ZEBSAV01.$$$ to ZEBSAV99.$$$, the user's
    for (int i = 1; i <= 99; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ZEBSAV%02d.$$$", i);
        numbered[name] = "mine";
    }
    struct Case {
        const char* typed;
        const char* saved;
        bool numbered_taken = false;
    } cases[] = {
        {"ZEBSAVE.$$$", "ZEBSAVE.$$$"},  {"zebsave.$$$", "zebsave.$$$"},       {"ZebSave.$$$", "ZebSave.$$$"},
        {"zebsave.$$$ ", "zebsave.$$$"}, {"zebsave.$$$.", "zebsave.$$$"},      {"zebsave.$$$. ", "zebsave.$$$"},
        {"OUT.VOC", "OUT.VOC"},          {"OUTFILE.VOC", "OUTFILE.VOC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.typed + "]");
        const fs::path dir = fs::path(scratch::path_for("program", "no_unnamed"));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::map<std::string, std::string> expected;
        if (c.numbered_taken) expected = numbered;
        for (const auto& [name, content] : expected) std::ofstream(dir / name, std::ios::binary) << content;
        expected[c.saved] = voc_fixture::saved_voc(std::vector<std::uint8_t>(100, 0x90), 131);
        pc::Config config;
        config.mounts = {{'C', dir.string()}};
        Rig rig(std::string("type ") + c.typed + "\nkey ENTER\n", config);
        NoUnnamedFiles files;
        rig.machine().drives().set_host_files(&files);
        rig.load(std::vector<std::uint8_t>(100, 0x90));
        zeb::save_command();
        EXPECT_TRUE(rig.script_done());
        EXPECT_EQ(folder(dir), expected);
        rig.machine().drives().set_host_files(nullptr);
    }
}

}  // namespace
