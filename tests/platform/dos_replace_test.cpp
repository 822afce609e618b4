// Creating and replacing files: "create new file" never touches a name that
// is there, the replace is one rename after the data is on disk, the target
// is the one file the name denotes, and names DOS cannot hold are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "dos_fixture.h"
#include "folder_snapshot.h"
#include "open_descriptors.h"
#include "host_files.h"
#include "machine.h"
#include "memory.h"
#include "signal_exit_guard.h"
#include "dos.h"
#include "drives.h"
#include "exit_guard.h"

namespace {

namespace fs = std::filesystem;
using dos_test::TempTree;
using folder_snapshot::snapshot;

// The host calls, recorded as "call name" lines (the file's or folder's own
// name; for a rename both), passed on to the system; one kind of call may be
// made to fail with an errno.  Writes in a row count as one line.
class RecordingFiles : public pc::HostFiles {
public:
    std::vector<std::string> calls;
    std::string fail_call;  // "write", "fsync", "rename", ...
    int fail_errno = 0;

    int create_new(const char* path) override {
        return opened(record("create_new", base(path)) ? -1 : HostFiles::create_new(path), base(path));
    }
    int open_to_sync(const char* path, bool directory) override {
        const char* call = directory ? "open_dir" : "open_file";
        return opened(record(call, base(path)) ? -1 : HostFiles::open_to_sync(path, directory), base(path));
    }
    long write(int fd, const void* data, std::size_t n) override {
        const std::string line = "write " + name_of(fd);
        if (calls.empty() || calls.back() != line) calls.push_back(line);
        if (fail_call == "write") return fail();
        return HostFiles::write(fd, data, n);
    }
    int fchmod(int fd, unsigned mode) override {
        return record("fchmod", name_of(fd)) ? -1 : HostFiles::fchmod(fd, mode);
    }
    int fsync(int fd) override { return record("fsync", name_of(fd)) ? -1 : HostFiles::fsync(fd); }
    int close(int fd) override {
        const std::string name = name_of(fd);
        names_.erase(fd);
        return record("close", name) ? -1 : HostFiles::close(fd);
    }
    int rename(const char* from, const char* to) override {
        return record("rename", base(from) + " " + base(to)) ? -1 : HostFiles::rename(from, to);
    }
    int unlink(const char* path) override { return record("unlink", base(path)) ? -1 : HostFiles::unlink(path); }
    bool no_unnamed = false;  // a file system without unnamed files
    int create_unnamed(const char* dir) override {
        if (no_unnamed) {
            record("create_unnamed", base(dir));
            errno = EOPNOTSUPP;
            return -1;
        }
        return opened(record("create_unnamed", base(dir)) ? -1 : HostFiles::create_unnamed(dir), "#unnamed");
    }
    int link_unnamed(int fd, const char* path) override {
        if (record("link", name_of(fd) + " " + base(path))) return -1;
        const int r = HostFiles::link_unnamed(fd, path);
        if (r == 0) names_[fd] = base(path);
        return r;
    }

private:
    std::map<int, std::string> names_;

    static std::string base(const char* path) { return fs::path(path).lexically_normal().filename().string(); }
    std::string name_of(int fd) const {
        auto it = names_.find(fd);
        return it == names_.end() ? "?" : it->second;
    }
    int fail() {
        errno = fail_errno;
        return -1;
    }
    // Notes the call; true (errno set) when it is the one to fail.
    bool record(const std::string& call, const std::string& what) {
        calls.push_back(call + " " + what);
        if (call != fail_call) return false;
        fail();
        return true;
    }
    int opened(int fd, const std::string& name) {
        if (fd >= 0) names_[fd] = name;
        return fd;
    }
};

class DosReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.dir("music");
        pc::Config c;
        c.mounts = {{'C', tree.root().string()}, {'D', tree.dir("other").string()}};
        drives = std::make_unique<pc::DosDrives>(c, tree.root() / "music");
        drives->set_host_files(&files);
    }
    // A new file of this content under `name`, made through the DOS layer.
    int create(const std::string& name, const std::string& content) {
        int h = drives->create_new(name, 0);
        if (h < 0) return h;
        EXPECT_EQ(drives->write(h, content.data(), static_cast<unsigned>(content.size())),
                  static_cast<int>(content.size()));
        EXPECT_EQ(drives->close(h), 0);
        return h;
    }
    fs::path music() const { return tree.root() / "music"; }

    TempTree tree;
    RecordingFiles files;
    std::unique_ptr<pc::DosDrives> drives;
};

TEST_F(DosReplaceTest, CreateNewNeverOpensANameThatIsThere) {
    struct Case {
        const char* what;
        const char* make;  // what is in the folder already
        const char* name;  // the name created
    } cases[] = {
        {"a file", "file", "ZEBSAVE.$$$"},
        {"a file in another case", "file", "zebsave.$$$"},
        {"a folder", "dir", "ZEBSAVE.$$$"},
        {"a link to nothing", "dangling", "ZEBSAVE.$$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(music());
        fs::create_directories(music());
        const std::string m = c.make;
        if (m == "file") tree.file("music/ZEBSAVE.$$$", "the user's own");
        if (m == "dir") tree.file("music/ZEBSAVE.$$$/inside", "kept");
        if (m == "dangling") fs::create_symlink("nowhere", music() / "ZEBSAVE.$$$");
        const auto before = snapshot(music());
        errno = 0;
        EXPECT_EQ(drives->create_new(c.name, 0), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(snapshot(music()), before);
    }
    // A free name is created, empty, with nothing else touched.
    tree.file("music/OTHER.VOC", "other");
    const int h = drives->create_new("zebsav01.$$$", 0);
    ASSERT_GE(h, 5);
    EXPECT_EQ(drives->write(h, "abc", 3), 3);
    EXPECT_EQ(drives->read(h, nullptr, 0), -1) << "write only";
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_EQ(tree.read("music/zebsav01.$$$"), "abc");
    EXPECT_EQ(tree.read("music/OTHER.VOC"), "other");
    EXPECT_EQ(drives->write(h, "x", 1), -1) << "closed";
}

TEST_F(DosReplaceTest, NamesDosCannotHoldAreRefusedAndNothingIsCreated) {
    const char* refused[] = {"A*B.VOC", "A?.VOC",   "AB:C.VOC",   "A;B.VOC",     "A<B.VOC",
                             "A>B.VOC", "A|B.VOC",  "A\"B.VOC",   "A+B.VOC",     "A,B.VOC",
                             "A=B.VOC", "A[1].VOC", "TAB\tX.VOC", "US\x1FX.VOC", "NODIR\\X.VOC"};
    tree.file("music/IN.VOC", "in");
    const auto before = snapshot(tree.root());
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(drives->create_new(name, 0), -1);
        EXPECT_EQ(errno, ENOENT);
        unsigned attrib = 0;
        EXPECT_EQ(drives->get_attributes(name, &attrib), 3) << "path not found";
        EXPECT_EQ(drives->fopen(name, "wb"), nullptr);
        EXPECT_EQ(drives->rename("IN.VOC", name), -1);
    }
    EXPECT_EQ(snapshot(tree.root()), before);
    EXPECT_TRUE(files.calls.empty());
    // The drive colon still reads as a drive, as in DOS.
    EXPECT_GE(create("D:NEW.VOC", "d"), 5);
    EXPECT_EQ(tree.read("other/NEW.VOC"), "d");
}

TEST_F(DosReplaceTest, AttributesSayWhetherANameCanBeSavedUnder) {
    tree.file("music/FILE.VOC", "x");
    tree.dir("music/SUB.DIR");
    ASSERT_EQ(mkfifo((music() / "PIPE.VOC").c_str(), 0644), 0);
    struct Case {
        const char* name;
        int error;
        unsigned attrib;
    } cases[] = {
        // DOS's attribute bits: 20h archive, 10h folder, 04h system, 01h read-only.
        {"file.voc", 0, 0x20},
        {"SUB.DIR", 0, 0x10},
        {"PIPE.VOC", 0, 0x04 | 0x01},
        {"NEW.VOC", 2, 0},
        {"SUB.DIR\\NEW.VOC", 2, 0},
        {"NODIR\\NEW.VOC", 3, 0},
        {"N*W.VOC", 3, 0},
        {"", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned attrib = 0;
        EXPECT_EQ(drives->get_attributes(c.name, &attrib), c.error);
        if (c.error == 0) {
            EXPECT_EQ(attrib, c.attrib);
        }
    }
}

// The order on the host: the data written, flushed, the permissions of the
// old file carried over, one rename over the target, the folder flushed;
// nothing removed, the old file never opened.
TEST_F(DosReplaceTest, ReplaceIsOneRenameAfterTheDataIsOnDisk) {
    tree.file("music/OUT.VOC", "old");
    ASSERT_EQ(chmod((music() / "OUT.VOC").c_str(), 0640), 0);
    ASSERT_GE(create("ZEBSAVE.$$$", "new"), 5);
    const int descriptors = open_descriptors();
    ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "out.voc"), 0);
    const std::vector<std::string> expect{
        "create_new ZEBSAVE.$$$", "write ZEBSAVE.$$$", "close ZEBSAVE.$$$", "open_file ZEBSAVE.$$$",
        "fchmod ZEBSAVE.$$$",     "fsync ZEBSAVE.$$$", "close ZEBSAVE.$$$", "rename ZEBSAVE.$$$ OUT.VOC",
        "open_dir music",         "fsync music",       "close music",
    };
    EXPECT_EQ(files.calls, expect);
    EXPECT_EQ(open_descriptors(), descriptors) << "every descriptor the replace opened is closed";
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"OUT.VOC", "new"}}));
    struct stat st {};
    ASSERT_EQ(stat((music() / "OUT.VOC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new name: no permissions to carry over.
    files.calls.clear();
    ASSERT_GE(create("ZEBSAVE.$$$", "second"), 5);
    ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "New.Voc"), 0);
    EXPECT_EQ(files.calls,
              (std::vector<std::string>{"create_new ZEBSAVE.$$$", "write ZEBSAVE.$$$", "close ZEBSAVE.$$$",
                                        "open_file ZEBSAVE.$$$", "fsync ZEBSAVE.$$$", "close ZEBSAVE.$$$",
                                        "rename ZEBSAVE.$$$ New.Voc", "open_dir music", "fsync music", "close music"}));
    EXPECT_EQ(tree.read("music/New.Voc"), "second");
}

// Save's temporary has no name while it is written: nothing of it is in the
// folder, its name is still taken for the next one, and it is named only
// just before the rename, after its data is on disk.  Discarded, it leaves
// nothing.  A rename that fails removes the name it was given.
// A DOS rename is one host rename; when that fails, DOS is told so and the
// file keeps its old name.
TEST_F(DosReplaceTest, ARenameTheHostRefusesFailsAndKeepsTheOldName) {
    tree.file("music/A.VOC", "a");
    files.fail_call = "rename";
    files.fail_errno = EACCES;
    EXPECT_EQ(drives->rename("A.VOC", "B.VOC"), -1);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"rename A.VOC B.VOC"}));
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"A.VOC", "a"}}));
    files.fail_call.clear();
    EXPECT_EQ(drives->rename("A.VOC", "B.VOC"), 0);
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"B.VOC", "a"}}));
}

TEST_F(DosReplaceTest, APendingTemporaryHasNoNameUntilItIsPutInPlace) {
    tree.file("music/OUT.VOC", "old");
    ASSERT_EQ(chmod((music() / "OUT.VOC").c_str(), 0640), 0);
    const auto before = snapshot(music());
    int h = drives->create_pending("ZEBSAVE.$$$");
    ASSERT_GE(h, 5);
    EXPECT_EQ(drives->write(h, "new", 3), 3);
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_EQ(snapshot(music()), before);
    errno = 0;
    EXPECT_EQ(drives->create_pending("zebsave.$$$"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(drives->create_new("ZEBSAVE.$$$", 0), -1);
    EXPECT_EQ(errno, EEXIST);
    // Another name beside it is free; discarding one pending temporary
    // leaves another's open handle as it was.
    const int open_one = drives->create_pending("ZEBSAVE.$$2");
    const int other = drives->create_pending("ZEBSAVE.$$1");
    EXPECT_GE(other, 5);
    EXPECT_EQ(drives->unlink("ZEBSAVE.$$1"), 0);
    EXPECT_EQ(drives->write(other, "x", 1), -1) << "gone with its name";
    EXPECT_EQ(drives->create_pending("ZEBSAVE.$$1"), other) << "and its handle free again";
    EXPECT_EQ(drives->unlink("ZEBSAVE.$$1"), 0);
    EXPECT_EQ(drives->write(open_one, "x", 1), 1);
    EXPECT_EQ(drives->close(open_one), 0);
    EXPECT_EQ(drives->unlink("ZEBSAVE.$$2"), 0);
    files.calls.clear();
    ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "out.voc"), 0);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"fchmod #unnamed", "fsync #unnamed", "link #unnamed ZEBSAVE.$$$",
                                                     "rename ZEBSAVE.$$$ OUT.VOC", "close ZEBSAVE.$$$",
                                                     "open_dir music", "fsync music", "close music"}));
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"OUT.VOC", "new"}}));
    struct stat st {};
    ASSERT_EQ(stat((music() / "OUT.VOC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Discarded: nothing stays, and the name is free again.
    h = drives->create_pending("ZEBSAVE.$$$");
    ASSERT_GE(h, 5);
    EXPECT_EQ(drives->write(h, "gone", 4), 4);
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_EQ(drives->unlink("ZEBSAVE.$$$"), 0);
    EXPECT_EQ(drives->unlink("ZEBSAVE.$$$"), -1) << "discarded once";
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"OUT.VOC", "new"}}));

    // The host refuses a step of the placing: the rename (the name given
    // just before is removed again), or the link for want of room (that is
    // the failure: no other name is tried).
    for (const auto& [call, error] : {std::pair<const char*, int>{"rename", EIO}, {"link", ENOSPC}}) {
        SCOPED_TRACE(call);
        h = drives->create_pending("ZEBSAVE.$$$");
        ASSERT_GE(h, 5);
        EXPECT_EQ(drives->write(h, "newer", 5), 5);
        EXPECT_EQ(drives->close(h), 0);
        files.fail_call = call;
        files.fail_errno = error;
        files.calls.clear();
        errno = 0;
        EXPECT_EQ(drives->replace("ZEBSAVE.$$$", "OUT.VOC"), -1);
        EXPECT_EQ(errno, error);
        EXPECT_EQ(std::count_if(files.calls.begin(), files.calls.end(),
                                [](const std::string& c) { return c.rfind("link ", 0) == 0; }),
                  1)
            << "one name given";
        files.fail_call.clear();
        EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"OUT.VOC", "new"}}));
        EXPECT_EQ(drives->unlink("ZEBSAVE.$$$"), 0);
    }

    // Where the file system has no unnamed files, a named one as before.
    files.no_unnamed = true;
    h = drives->create_pending("ZEBSAVE.$$$");
    ASSERT_GE(h, 5);
    EXPECT_EQ(drives->write(h, "named", 5), 5);
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_EQ(tree.read("music/ZEBSAVE.$$$"), "named");
    ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "OUT.VOC"), 0);
    EXPECT_EQ(snapshot(music()), (std::map<std::string, std::string>{{"OUT.VOC", "named"}}));
}

// The typed name denotes one file: its exact spelling, else the same name in
// another case (the first in the folder's order), else a new file as typed.
TEST_F(DosReplaceTest, TheTargetIsTheOneFileTheNameDenotes) {
    struct Case {
        const char* what;
        std::vector<std::string> folder;  // names holding "old <name>"
        const char* typed;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"exact spelling among twins", {"A.VOC", "a.voc"}, "a.voc", {{"A.VOC", "old A.VOC"}, {"a.voc", "new"}}},
        {"the other twin", {"A.VOC", "a.voc"}, "A.VOC", {{"A.VOC", "new"}, {"a.voc", "old a.voc"}}},
        {"another case keeps its spelling", {"A.VOC"}, "a.voc", {{"A.VOC", "new"}}},
        {"two in other cases: the first", {"a.Voc", "A.VOC"}, "a.voc", {{"A.VOC", "new"}, {"a.Voc", "old a.Voc"}}},
        {"a new name as typed", {"A.VOC"}, "b.Voc", {{"A.VOC", "old A.VOC"}, {"b.Voc", "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(music());
        fs::create_directories(music());
        for (const auto& n : c.folder) tree.file("music/" + n, "old " + n);
        ASSERT_GE(create("ZEBSAVE.$$$", "new"), 5);
        EXPECT_EQ(drives->replace("ZEBSAVE.$$$", c.typed), 0);
        EXPECT_EQ(snapshot(music()), c.after);
    }
}

TEST_F(DosReplaceTest, ARefusedOrFailedReplaceChangesNothing) {
    struct Case {
        const char* what;
        const char* target;
        const char* fail_call;
        int fail_errno;
        int expect_errno;
        const char* source = "ZEBSAVE.$$$";
    } cases[] = {
        {"a folder", "SUB", "", 0, EISDIR},
        {"a pipe", "PIPE.VOC", "", 0, EACCES},
        {"a wildcard", "*.VOC", "", 0, ENOENT},
        {"another drive", "D:OUT.VOC", "", 0, EXDEV},
        {"flushing fails", "OUT.VOC", "fsync", EIO, EIO},
        {"the disk is full", "OUT.VOC", "fsync", ENOSPC, ENOSPC},
        {"over quota", "OUT.VOC", "fsync", EDQUOT, ENOSPC},
        {"the rename fails", "OUT.VOC", "rename", EACCES, EACCES},
        {"the rename meets the quota", "OUT.VOC", "rename", EDQUOT, ENOSPC},
        {"no new file of that name", "OUT.VOC", "", 0, ENOENT, "GONE.$$$"},
        {"the new name a folder's", "OUT.VOC", "", 0, ENOENT, "SUB"},
        {"a target in no folder", "NODIR\\OUT.VOC", "", 0, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(music());
        fs::create_directories(music());
        tree.file("music/OUT.VOC", "old");
        tree.file("music/SUB/x", "x");
        ASSERT_EQ(mkfifo((music() / "PIPE.VOC").c_str(), 0644), 0);
        ASSERT_GE(create("ZEBSAVE.$$$", "new"), 5);
        const auto before = snapshot(music());
        files.calls.clear();
        files.fail_call = c.fail_call;
        files.fail_errno = c.fail_errno;
        errno = 0;
        const int descriptors = open_descriptors();
        EXPECT_EQ(drives->replace(c.source, c.target), -1);
        EXPECT_EQ(errno, c.expect_errno);
        EXPECT_EQ(open_descriptors(), descriptors) << "nothing left open";
        EXPECT_EQ(snapshot(music()), before);
        if (c.fail_call != std::string("rename"))
            for (const auto& call : files.calls) {
                EXPECT_NE(call.rfind("rename", 0), 0u) << call;
            }
        files.fail_call.clear();
        EXPECT_EQ(drives->unlink("ZEBSAVE.$$$"), 0);
    }
}

TEST_F(DosReplaceTest, AFullDiskIsToldApartFromOtherWriteErrors) {
    // A handle that no "create new file" gave is no file to write.
    errno = 0;
    files.calls.clear();
    EXPECT_EQ(drives->write(200, "abc", 3), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(files.calls.empty()) << "nothing reached the host";
    for (int e : {ENOSPC, EDQUOT, EIO}) {
        SCOPED_TRACE(e);
        const int h = drives->create_new("ZEBSAVE.$$$", 0);
        ASSERT_GE(h, 5);
        files.fail_call = "write";
        files.fail_errno = e;
        errno = 0;
        EXPECT_EQ(drives->write(h, "abc", 3), -1);
        EXPECT_EQ(errno, e == EIO ? EIO : ENOSPC);

        // The same through a stream on the handle, as the program writes.
        std::FILE* f = drives->fdopen(h, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("header", f);
        errno = 0;
        EXPECT_EQ(std::fclose(f), EOF);
        EXPECT_EQ(errno, e == EIO ? EIO : ENOSPC);
        EXPECT_EQ(drives->close(h), -1) << "closing the stream closed the handle";
        files.fail_call.clear();
        EXPECT_EQ(drives->unlink("ZEBSAVE.$$$"), 0);

        // A new file the disk has no room for.
        files.fail_call = "create_new";
        errno = 0;
        EXPECT_EQ(drives->create_new("NEW.VOC", 0), -1);
        EXPECT_EQ(errno, e == EIO ? EIO : ENOSPC);
        files.fail_call.clear();
    }
}

TEST_F(DosReplaceTest, StreamsOnCreatedHandlesOnly) {
    tree.file("music/IN.VOC", "in");
    const int in = drives->open("IN.VOC", O_RDONLY | O_BINARY);
    ASSERT_GE(in, 5);
    EXPECT_EQ(drives->fdopen(in, "wb"), nullptr) << "a handle opened for reading";
    EXPECT_EQ(drives->fdopen(99, "wb"), nullptr);
    const int h = drives->create_new("OUT.VOC", 0);
    ASSERT_GE(h, 5);
    EXPECT_NE(h, in);
    EXPECT_EQ(drives->fdopen(h, "rb"), nullptr);
    std::FILE* f = drives->fdopen(h, "wb");
    ASSERT_NE(f, nullptr);
    std::string big(100000, 'z');
    EXPECT_EQ(std::fprintf(f, "%s%c", "VOC", 0), 4);
    EXPECT_EQ(std::fwrite(big.data(), big.size(), 1, f), 1u);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(tree.read("music/OUT.VOC"), std::string("VOC\0", 4) + big);
    // A stream to append to a new file is a stream to write it.
    const int add = drives->create_new("ADD.VOC", 0);
    ASSERT_GE(add, 5);
    std::FILE* g = drives->fdopen(add, "ab");
    ASSERT_NE(g, nullptr);
    EXPECT_GE(std::fputs("added", g), 0);
    EXPECT_EQ(std::fclose(g), 0);
    EXPECT_EQ(tree.read("music/ADD.VOC"), "added");
    EXPECT_EQ(drives->close(in), 0);
}

// INT 21h function 5Bh on a name in the machine's memory.
TEST(DosCreateNewInterrupt, CreatesOrReportsDosErrors) {
    TempTree tree;
    tree.file("TAKEN.VOC", "taken");
    pc::Config c;
    c.mounts = {{'C', tree.root().string()}};
    auto machine = pc::build_pc(c);
    ASSERT_EQ(zeb::chdir("\\"), 0);
    char* name = static_cast<char*>(zeb::program_data(32));
    const std::uint32_t at = zeb::physical_address(name);
    struct Case {
        const char* name;
        bool carry;
        unsigned ax;
    } cases[] = {
        {"NEW.VOC", false, 0},        {"taken.voc", true, 0x50},  // file exists
        {"NEW.VOC", true, 0x50},                                  // now it does
        {"NODIR\\X.VOC", true, 0x03}, {"A*.VOC", true, 0x03},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::strcpy(name, k.name);
        zeb::REGPACK r{};
        r.r_ax = 0x5B00;
        r.r_cx = 0;
        r.r_ds = static_cast<std::uint16_t>(at >> 4);
        r.r_dx = static_cast<std::uint16_t>(at & 0x0F);
        zeb::intr(0x21, &r);
        EXPECT_EQ((r.r_flags & 1) != 0, k.carry);
        if (k.carry) {
            EXPECT_EQ(r.r_ax, k.ax);
        } else {
            EXPECT_GE(r.r_ax, 5);
            EXPECT_EQ(zeb::write(r.r_ax, "n", 1), 1);
            EXPECT_EQ(zeb::close(r.r_ax), 0);
        }
    }
    EXPECT_EQ(tree.read("NEW.VOC"), "n");
    EXPECT_EQ(tree.read("TAKEN.VOC"), "taken");

    // A name that runs to the end of memory without its terminating zero is
    // no path: 3, path not found, whatever errno said before.
    pc::Memory& memory = machine->memory();
    const std::uint32_t last = memory.size() - 4;
    std::memcpy(memory.base() + last, "ABCD", 4);
    errno = EEXIST;
    zeb::REGPACK r{};
    r.r_ax = 0x5B00;
    r.r_ds = static_cast<std::uint16_t>(last >> 4);
    r.r_dx = static_cast<std::uint16_t>(last & 0x0F);
    zeb::intr(0x21, &r);
    EXPECT_EQ(r.r_flags & 1, 1);
    EXPECT_EQ(r.r_ax, 0x03);
}

// A new file gets the permissions a new file gets on the host: read and
// write for all, less the process's umask.
TEST_F(DosReplaceTest, ANewFileHasTheHostsUsualPermissions) {
    const mode_t mask = ::umask(022);
    ASSERT_GE(create("NEW.VOC", "x"), 5);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((music() / "NEW.VOC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Whether the quit signals are held back in this thread right now.
bool quit_signals_held() {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGHUP) == 1 && sigismember(&now, SIGINT) == 1;
}

// The host calls that make, place or remove a temporary, noted with whether
// the quit signals were held while each ran.
class MaskNotingFiles : public pc::HostFiles {
public:
    std::vector<std::string> calls;
    int create_new(const char* path) override {
        note("create_new");
        return HostFiles::create_new(path);
    }
    int rename(const char* from, const char* to) override {
        note("rename");
        return HostFiles::rename(from, to);
    }
    int unlink(const char* path) override {
        note("unlink");
        return HostFiles::unlink(path);
    }

private:
    void note(const char* call) { calls.push_back(std::string(call) + (quit_signals_held() ? " held" : " open")); }
};

// Making a temporary and noting it for removal, putting it in place and
// forgetting it, removing it and forgetting it: each is one step that a
// second quit signal cannot cut in two, so the signals are held while the
// host call runs, and not after it.  And the list of temporaries to remove
// gives its slot back each time: after many saves, failed or not, every slot
// is free again.
TEST_F(DosReplaceTest, TemporariesAreMadeAndPlacedWithTheQuitSignalsHeldAndForgotten) {
    pc::QuitSignals signals;
    pc::SignalExitGuard guard(signals);
    drives->set_exit_guard(&guard);
    MaskNotingFiles noting;
    drives->set_host_files(&noting);
    ASSERT_FALSE(quit_signals_held());
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        noting.calls.clear();
        const int h = drives->create_new("ZEBSAVE.$$$", 0);
        ASSERT_GE(h, 0);
        EXPECT_FALSE(quit_signals_held());
        ASSERT_EQ(drives->close(h), 0);
        if (round % 3 == 0) {
            ASSERT_EQ(drives->unlink("ZEBSAVE.$$$"), 0);  // a failed save
        } else if (round % 3 == 1) {
            ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "OUT.VOC"), 0);
        } else {
            ASSERT_EQ(drives->rename("ZEBSAVE.$$$", "R" + std::to_string(round) + ".VOC"), 0);
        }
        EXPECT_FALSE(quit_signals_held());
        std::vector<std::string> expected{"create_new held"};
        if (round % 3 == 0) expected.push_back("unlink held");
        if (round % 3 != 0) expected.push_back("rename held");
        EXPECT_EQ(noting.calls, expected);
    }
    drives->set_host_files(&files);

    std::vector<int> slots;
    for (int s; (s = signals.remove_on_kill("/nonexistent/zeb-slot")) >= 0;) slots.push_back(s);
    EXPECT_EQ(slots.size(), 8u) << "every slot free again";
    for (int s : slots) signals.forget_on_kill(s);
    // No path, or one too long for the system, takes no slot.
    EXPECT_EQ(signals.remove_on_kill(nullptr), -1);
    EXPECT_EQ(signals.remove_on_kill(std::string(PATH_MAX, 'x').c_str()), -1);
    const int slot = signals.remove_on_kill(("/" + std::string(PATH_MAX - 2, 'x')).c_str());
    EXPECT_GE(slot, 0) << "the longest path the system takes";
    signals.forget_on_kill(slot);
    drives->set_exit_guard(nullptr);
}

// A path in a message: control characters and DEL become '?', a space and
// everything else are kept.
TEST(HostFilesPrintable, OnlyControlCharactersAreReplaced) {
    EXPECT_EQ(pc::printable(std::string("a b\x1F\x20~\x7F\x80\n/\xC3\xA9") + '\0' + "z"), "a b? ~?\x80?/\xC3\xA9?z");
}

// The file to flush is opened never through a symbolic link (one put in its
// place after the checks would be followed to another file), a folder only
// as a folder.
TEST(HostFilesSync, OpensNoLinkAndAFolderOnlyAsAFolder) {
    TempTree tree;
    tree.file("REAL.VOC", "x");
    fs::create_symlink(tree.root() / "REAL.VOC", tree.root() / "LINK.VOC");
    pc::HostFiles files;
    const int fd = files.open_to_sync((tree.root() / "REAL.VOC").c_str(), false);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    errno = 0;
    EXPECT_EQ(files.open_to_sync((tree.root() / "LINK.VOC").c_str(), false), -1);
    EXPECT_EQ(errno, ELOOP);
    const int dfd = files.open_to_sync(tree.root().c_str(), true);
    EXPECT_GE(dfd, 0);
    if (dfd >= 0) ::close(dfd);
    errno = 0;
    EXPECT_EQ(files.open_to_sync((tree.root() / "REAL.VOC").c_str(), true), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

// The child's side: told its folder by `variable` (else this is the test
// program run as itself, and false is returned), it exits with 99 when its
// precondition does not hold, else with 64 and the bits of what its check
// found wrong.
bool report_as_child(const char* variable, const std::function<bool(const fs::path&)>& precondition,
                     int (*check)(const fs::path&)) {
    const char* folder = std::getenv(variable);
    if (folder == nullptr) return false;
    if (!precondition(folder)) std::_Exit(99);
    std::_Exit(64 | check(folder));
}

// The findings of such a check, bit by bit: each that is set fails as what
// it names.
void expect_no_findings(int failed, const std::vector<const char*>& bits) {
    for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(failed & (1 << i), 0) << bits[i];
}

// This test program started again to run the one test `child_test` (told
// its folder in `variable`), with `in_child` run in it before it starts;
// its exit status, or -1 when it did not end by itself.
int run_again(const std::string& child_test, const std::string& variable, const fs::path& folder,
              std::function<void()> in_child) {
    test_process::Spec spec;
    spec.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + child_test};
    spec.env = {{variable, folder.string()}};
    spec.cwd = "/";
    spec.in_child = std::move(in_child);
    test_process::Child child;
    if (!child.start(spec)) return -1;
    return child.wait_for(std::chrono::seconds(30));
}

// Where the process's descriptors cannot be read in /proc, an unnamed file
// is named through its descriptor itself: a free name takes it, and a taken
// name is refused with EEXIST and kept as it was.  The check runs in this
// test program started again in a mount namespace of its own, an empty
// folder over its /proc/<pid>/fd (the next test), and reports by its exit
// status: 64 and the bits of what it found wrong.
int check_naming_without_proc(const fs::path& dir) {
    pc::HostFiles files;
    const int fd = files.create_unnamed(dir.c_str());
    if (fd < 0) return 1;
    int failed = 0;
    if (files.write(fd, "new", 3) != 3) failed |= 2;
    errno = 0;
    if (files.link_unnamed(fd, (dir / "TAKEN.VOC").c_str()) != -1 || errno != EEXIST) failed |= 4;
    if (files.link_unnamed(fd, (dir / "FREE.VOC").c_str()) != 0) failed |= 8;
    files.close(fd);
    return failed;
}

TEST(HostFilesWithoutProc, AnUnnamedFileIsNamedThroughItsDescriptor) {
    TempTree tree;
    tree.file("TAKEN.VOC", "mine");
    const int code = run_again("HostFilesWithoutProcChild.ReportsItsFindings", "ZEB_NO_PROC_FOLDER", tree.root(), [] {
        char fds[64];
        std::snprintf(fds, sizeof fds, "/proc/%d/fd", static_cast<int>(getpid()));
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", fds, "tmpfs", 0, nullptr) != 0)
            _exit(100);
    });
    ASSERT_GE(code, 0) << "the child did not end by itself";
    if (code == 100) GTEST_SKIP() << "no mount namespace of its own here to hide /proc/<pid>/fd in";
    ASSERT_NE(code, 99) << "the child still read its descriptors in /proc";
    ASSERT_EQ(code & ~15, 64) << "the child ran the check (exit status " << code << ")";
    expect_no_findings(code & 15, {"the unnamed file was made", "it was written",
                                   "a taken name was refused with EEXIST", "a free name took it"});
    EXPECT_EQ(tree.read("TAKEN.VOC"), "mine");
    EXPECT_EQ(tree.read("FREE.VOC"), "new");
}

TEST(HostFilesWithoutProcChild, ReportsItsFindings) {
    if (!report_as_child(
            "ZEB_NO_PROC_FOLDER", [](const fs::path&) { return access("/proc/self/fd/0", F_OK) != 0; },
            check_naming_without_proc))
        GTEST_SKIP() << "run by HostFilesWithoutProc in a namespace without /proc/<pid>/fd";
}

// A read-only file, for a user who may not write it: its attributes say
// read-only, and a replace of it is refused with EACCES and leaves it as it
// was (the temporary stays, for the caller to remove); a file the user may
// not read opens as access denied, not as missing.  Root may write any
// file, so as root the check runs in this test program started again as an
// unprivileged user (the next test, told the folder).
int check_read_only_target(const fs::path& dir) {
    int failed = 0;
    pc::Config c;
    c.mounts = {{'C', dir.string()}};
    pc::DosDrives drives(c, dir);
    unsigned attrib = 0;
    if (drives.get_attributes("ro.voc", &attrib) != 0 || attrib != (0x20 | 0x01)) failed |= 1;  // archive, read-only
    const int h = drives.create_new("ZEBSAVE.$$$", 0);
    if (h < 0) return failed | 2;
    if (drives.write(h, "new", 3) != 3 || drives.close(h) != 0) failed |= 4;
    errno = 0;
    if (drives.replace("ZEBSAVE.$$$", "ro.voc") != -1 || errno != EACCES) failed |= 8;
    zeb::doserrno = 0;
    if (drives.open("noread.voc", O_RDONLY) != -1 || zeb::doserrno != zeb::DOS_ACCESS_DENIED) failed |= 16;
    return failed;
}

TEST(DosReplaceAsAnotherUser, AReadOnlyTargetIsNeitherOfferedNorReplaced) {
    TempTree tree;
    const fs::path dir = tree.dir("shared");
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    tree.file("shared/RO.VOC", "read only");
    ASSERT_EQ(chmod((dir / "RO.VOC").c_str(), 0444), 0);
    tree.file("shared/NOREAD.VOC", "not for others");
    ASSERT_EQ(chmod((dir / "NOREAD.VOC").c_str(), 0), 0);
    int failed = 0;
    if (geteuid() == 0) {
        for (fs::path p = dir.parent_path(); p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
                GTEST_SKIP() << p << " cannot be passed by another user";
        }
        const int code = run_again("DosReplaceAsAnotherUserChild.ReportsItsFindings", "ZEB_READ_ONLY_FOLDER", dir, [] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        });
        ASSERT_NE(code, 100) << "could not become an unprivileged user";
        ASSERT_NE(code, 126) << "the unprivileged user cannot run this test program";
        ASSERT_NE(code, 127) << "the unprivileged user cannot run this test program";
        ASSERT_GE(code, 0) << "the child did not end by itself";
        ASSERT_NE(code, 99) << "mode 0444 does not keep the unprivileged user from writing";
        ASSERT_EQ(code & ~31, 64) << "the child ran the check (exit status " << code << ")";
        failed = code & 31;
    } else if (access((dir / "RO.VOC").c_str(), W_OK) != 0) {
        failed = check_read_only_target(dir);
    } else {
        GTEST_SKIP() << "mode 0444 does not keep this user from writing";
    }
    expect_no_findings(failed,
                       {"read-only in its attributes", "the temporary was created", "the temporary was written",
                        "the replace was refused with EACCES", "a file it may not read opens as access denied"});
    EXPECT_EQ(tree.read("shared/RO.VOC"), "read only");
    EXPECT_EQ(tree.read("shared/ZEBSAVE.$$$"), "new");
}

// The unprivileged side of the test above; it exits with 64 and the bits of
// what it found wrong.
TEST(DosReplaceAsAnotherUserChild, ReportsItsFindings) {
    if (!report_as_child(
            "ZEB_READ_ONLY_FOLDER",
            [](const fs::path& folder) { return access((folder / "RO.VOC").c_str(), W_OK) != 0; },
            check_read_only_target))
        GTEST_SKIP() << "run by DosReplaceAsAnotherUser as another user";
}

// What may end the process at once (a second quit signal) hears of each
// temporary from its creation until it is in place or removed, and each of
// those steps is held as one: the guard's calls go into the same log as the
// host calls.
class RecordingGuard final : public pc::ExitGuard {
public:
    explicit RecordingGuard(std::vector<std::string>& log) : log_(log) {}
    int remove_on_exit(const char* host_path) override {
        log_.push_back("note " + fs::path(host_path).filename().string());
        return next_slot_++;
    }
    void forget(int slot) override { log_.push_back("forget " + std::to_string(slot)); }
    void hold() override { log_.push_back("hold"); }
    void release() override { log_.push_back("release"); }

private:
    std::vector<std::string>& log_;
    int next_slot_ = 3;
};

TEST_F(DosReplaceTest, TheExitGuardKnowsEachTemporaryUntilItIsInPlaceOrGone) {
    RecordingGuard guard(files.calls);
    drives->set_exit_guard(&guard);
    tree.file("music/OUT.VOC", "old");
    ASSERT_GE(create("ZEBSAVE.$$$", "new"), 5);
    ASSERT_EQ(drives->replace("ZEBSAVE.$$$", "OUT.VOC"), 0);
    EXPECT_EQ(files.calls, (std::vector<std::string>{"hold", "create_new ZEBSAVE.$$$", "note ZEBSAVE.$$$", "release",
                                                     "write ZEBSAVE.$$$", "close ZEBSAVE.$$$", "open_file ZEBSAVE.$$$",
                                                     "fchmod ZEBSAVE.$$$", "fsync ZEBSAVE.$$$", "close ZEBSAVE.$$$",
                                                     "hold", "rename ZEBSAVE.$$$ OUT.VOC", "forget 3", "release",
                                                     "open_dir music", "fsync music", "close music"}));

    // Removed: forgotten with the removal.  Left unplaced when the drives
    // go: forgotten then.
    files.calls.clear();
    ASSERT_GE(create("ZEBSAV01.$$$", "x"), 5);
    ASSERT_EQ(drives->unlink("ZEBSAV01.$$$"), 0);
    ASSERT_GE(create("ZEBSAV02.$$$", "y"), 5);
    drives.reset();
    EXPECT_EQ(files.calls,
              (std::vector<std::string>{"hold", "create_new ZEBSAV01.$$$", "note ZEBSAV01.$$$", "release",
                                        "write ZEBSAV01.$$$", "close ZEBSAV01.$$$", "hold", "unlink ZEBSAV01.$$$",
                                        "forget 4", "release", "hold", "create_new ZEBSAV02.$$$", "note ZEBSAV02.$$$",
                                        "release", "write ZEBSAV02.$$$", "close ZEBSAV02.$$$", "forget 5"}));
}

}  // namespace
