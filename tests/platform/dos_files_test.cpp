// Files by DOS path: handles, streams, rename and unlink; and the dos.h
// services reaching the machine's drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "dos_fixture.h"
#include "keyboard.h"
#include "machine.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "drives.h"

namespace {

namespace fs = std::filesystem;
using dos_test::TempTree;

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("README", "hello, world");
        tree.file("SPEECH.VOC", "upper");
        tree.file("speech.voc", "lower");
        tree.dir("SOUNDS");
        tree.dir("other");
        pc::Config c;
        c.mounts = {{'C', tree.root().string()}, {'D', (tree.root() / "other").string()}};
        drives = std::make_unique<pc::DosDrives>(c, tree.root());
    }
    TempTree tree;
    std::unique_ptr<pc::DosDrives> drives;
};

TEST_F(DosFilesTest, HandlesReadHostFilesFoundWithoutCase) {
    int h = drives->open("readme", O_RDONLY | O_BINARY);
    ASSERT_GE(h, 5);
    char buf[8];
    EXPECT_EQ(drives->read(h, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(drives->read(h, buf, sizeof buf), 7);
    EXPECT_EQ(drives->read(h, buf, sizeof buf), 0);  // end of file
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_EQ(drives->close(h), -1);
    EXPECT_EQ(drives->read(h, buf, 1), -1);

    // The exact spelling wins where several names differ only in case.
    int lower = drives->open("speech.voc", O_RDONLY | O_BINARY);
    int upper = drives->open("C:\\SPEECH.VOC", O_RDONLY | O_BINARY);
    ASSERT_GE(lower, 5);
    ASSERT_GE(upper, 5);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(drives->read(lower, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "lower");
    EXPECT_EQ(drives->read(upper, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "upper");
    drives->close(lower);
    drives->close(upper);

    EXPECT_EQ(drives->open("missing.voc", O_RDONLY | O_BINARY), -1);
    EXPECT_EQ(drives->open("SOUNDS", O_RDONLY | O_BINARY), -1);  // a directory
    EXPECT_EQ(drives->open("README", 0x0002 /* write only */), -1);
}

TEST_F(DosFilesTest, StreamsCreateNewNamesAsTypedAndReuseExistingOnes) {
    std::FILE* f = drives->fopen("sounds\\New.Voc", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("data", f);
    std::fclose(f);
    EXPECT_EQ(tree.read("SOUNDS/New.Voc"), "data");

    f = drives->fopen("SOUNDS/NEW.VOC", "wb");  // the same file, not a second one
    ASSERT_NE(f, nullptr);
    std::fputs("again", f);
    std::fclose(f);
    EXPECT_EQ(tree.read("SOUNDS/New.Voc"), "again");
    EXPECT_FALSE(fs::exists(tree.root() / "SOUNDS/NEW.VOC"));

    EXPECT_EQ(drives->fopen("nothere\\x.voc", "wb"), nullptr);  // directory missing
    EXPECT_EQ(drives->fopen("missing.voc", "rb"), nullptr);
    EXPECT_EQ(drives->fopen("SOUNDS", "wb"), nullptr);
    EXPECT_EQ(drives->fopen("SOUNDS\\", "wb"), nullptr);
}

TEST_F(DosFilesTest, RenameAndUnlink) {
    EXPECT_EQ(drives->rename("readme", "sounds\\read.me"), 0);
    EXPECT_EQ(tree.read("SOUNDS/read.me"), "hello, world");
    EXPECT_EQ(drives->rename("SOUNDS\\READ.ME", "SOUNDS\\Read.Me"), 0);  // a change of case
    EXPECT_TRUE(fs::exists(tree.root() / "SOUNDS/Read.Me"));
    EXPECT_EQ(drives->rename("SOUNDS\\Read.Me", "SPEECH.VOC"), -1);  // DOS never overwrites
    EXPECT_EQ(tree.read("SPEECH.VOC"), "upper");
    EXPECT_EQ(drives->rename("SOUNDS\\Read.Me", "D:\\read.me"), -1);  // not across drives
    EXPECT_EQ(drives->rename("missing", "found"), -1);

    EXPECT_EQ(drives->unlink("sounds\\read.me"), 0);
    EXPECT_FALSE(fs::exists(tree.root() / "SOUNDS/Read.Me"));
    EXPECT_EQ(drives->unlink("sounds\\read.me"), -1);
    EXPECT_EQ(drives->unlink("SOUNDS"), -1);
}

// The program's calls reach the current machine's drives.
TEST_F(DosFilesTest, ServicesActOnTheCurrentMachine) {
    pc::Config c;
    c.mounts = {{'C', tree.root().string()}};
    auto machine = pc::build_pc(c);  // the test's own directory is outside C:
    EXPECT_EQ(zeb::getdisk(), 2);
    EXPECT_EQ(zeb::setdisk(7), 26);
    EXPECT_EQ(zeb::getdisk(), 2);
    char dir[80] = "x";
    EXPECT_EQ(zeb::getcurdir(0, dir), 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(zeb::chdir("sounds"), 0);
    EXPECT_EQ(zeb::getcurdir(3, dir), 0);
    EXPECT_STREQ(dir, "SOUNDS");
    EXPECT_EQ(zeb::chdir(".."), 0);

    zeb::ffblk b{};
    ASSERT_EQ(zeb::findfirst("*.voc", &b, 0), 0);
    EXPECT_STREQ(b.ff_name, "SPEECH.VOC");
    ASSERT_EQ(zeb::findnext(&b), 0);
    EXPECT_STREQ(b.ff_name, "speech.voc");
    EXPECT_EQ(zeb::findnext(&b), -1);

    int h = zeb::open("README", O_RDONLY | O_BINARY);
    char buf[5];
    EXPECT_EQ(zeb::read(h, buf, 5), 5);
    EXPECT_EQ(zeb::close(h), 0);
    std::FILE* f = zeb::fopen("out.voc", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(zeb::rename("out.voc", "OUT2.VOC"), 0);
    EXPECT_EQ(zeb::unlink("out2.voc"), 0);
    // No name is a failure, never a success.
    EXPECT_EQ(zeb::chdir(nullptr), -1);
    EXPECT_EQ(zeb::findfirst(nullptr, &b, 0), -1);
    EXPECT_EQ(zeb::open(nullptr, O_RDONLY), -1);
    EXPECT_EQ(zeb::fopen(nullptr, "rb"), nullptr);
    EXPECT_EQ(zeb::rename(nullptr, "OUT3.VOC"), -1);
    EXPECT_EQ(zeb::rename("README", nullptr), -1);
    EXPECT_EQ(zeb::unlink(nullptr), -1);
}

}  // namespace

// ---- special files and injected read faults

namespace special {

// Makes a special file at `path`; false (with the reason) when this
// machine does not let the test make that kind.
bool make_socket(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (s < 0 || path.size() >= sizeof a.sun_path) return false;
    std::strcpy(a.sun_path, path.c_str());
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);  // the socket's name stays
    return ok;
}

// A character device reading endless zero bytes: a node of its own where
// the test may make one (as root), else a link to /dev/zero.
void make_zero_device(const std::string& path) {
    if (mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0) return;
    fs::create_symlink("/dev/zero", path);
}

}  // namespace special

TEST_F(DosFilesTest, SpecialFilesAreRefusedWithoutWaitingAndNeverRead) {
    // A FIFO with a writer that has put data in it: a plain open would
    // succeed and read the data.
    const std::string fed = (tree.root() / "FED.VOC").string();
    ASSERT_EQ(mkfifo(fed.c_str(), 0644), 0);
    const int fed_reader = ::open(fed.c_str(), O_NONBLOCK);  // host read-only, kept to look at the data after
    const int fed_writer = ::open(fed.c_str(), 0x0001 /* host O_WRONLY */ | O_NONBLOCK);
    ASSERT_GE(fed_writer, 0);
    ASSERT_EQ(::write(fed_writer, "Creative", 8), 8);

    const std::string empty = (tree.root() / "EMPTY.VOC").string();
    ASSERT_EQ(mkfifo(empty.c_str(), 0644), 0);
    ASSERT_TRUE(special::make_socket((tree.root() / "SOCKET.VOC").string()));
    special::make_zero_device((tree.root() / "ZERO.VOC").string());
    fs::create_symlink(tree.root() / "EMPTY.VOC", tree.root() / "LINK.VOC");

    // If an open blocks on the FIFO without a writer, this opens the other
    // end, so that the test fails on its checks instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            int fd = ::open(empty.c_str(), 0x0001 /* host O_WRONLY */ | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    for (const char* name : {"FED.VOC", "EMPTY.VOC", "SOCKET.VOC", "ZERO.VOC", "LINK.VOC"}) {
        SCOPED_TRACE(name);
        zeb::doserrno = 0;
        int h = drives->open(name, O_RDONLY | O_BINARY);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(zeb::doserrno, zeb::DOS_ACCESS_DENIED);
        if (h != -1) drives->close(h);
    }
    done = true;
    unblock.join();

    // What the writer put in the FIFO is all still there.
    char buf[16];
    EXPECT_EQ(::read(fed_reader, buf, sizeof buf), 8);
    ::close(fed_writer);
    ::close(fed_reader);
    // A regular file still opens, and a missing one says so.
    int h = drives->open("README", O_RDONLY | O_BINARY);
    EXPECT_GE(h, 5);
    drives->close(h);
    EXPECT_EQ(drives->open("MISSING.VOC", O_RDONLY | O_BINARY), -1);
    EXPECT_EQ(zeb::doserrno, zeb::DOS_FILE_NOT_FOUND);
}

// Handles 5 to 254 are the program's: with all 250 open, neither an open
// nor a new file gets one (and no file is made); one closed, both do.
TEST_F(DosFilesTest, WhenEveryHandleIsTakenNothingOpensAndNoFileIsMade) {
    std::vector<int> open;
    for (int h; (h = drives->open("README", O_RDONLY | O_BINARY)) >= 0;) open.push_back(h);
    ASSERT_EQ(open.size(), 250u);
    EXPECT_EQ(open.front(), 5);
    EXPECT_EQ(open.back(), 254);
    errno = 0;
    EXPECT_EQ(drives->create_new("NEW.VOC", 0), -1);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_FALSE(fs::exists(tree.root() / "NEW.VOC"));
    ASSERT_EQ(drives->close(open[100]), 0);
    const int h = drives->create_new("NEW.VOC", 0);
    EXPECT_EQ(h, open[100]);
    EXPECT_EQ(drives->close(h), 0);
    EXPECT_TRUE(fs::exists(tree.root() / "NEW.VOC"));
    open.erase(open.begin() + 100);
    for (int k : open) drives->close(k);
}

TEST_F(DosFilesTest, AnInjectedReadFaultHitsItsByteAtEveryOffset) {
    // README holds "hello, world" (12 bytes), read in reads of 5 bytes, and
    // of one byte.
    const std::string text = "hello, world";
    for (int at = 0; at < 12; ++at) {
        for (auto kind : {pc::DosDrives::ReadFault::Error, pc::DosDrives::ReadFault::ShortRead})
            for (int size : {5, 1}) {
                SCOPED_TRACE("fault at byte " + std::to_string(at) + ", reads of " + std::to_string(size));
                drives->set_read_fault({kind, at});
                int h = drives->open("README", O_RDONLY | O_BINARY);
                ASSERT_GE(h, 5);
                std::string got;
                std::vector<int> reads;
                for (;;) {
                    char buf[5];
                    int n = drives->read(h, buf, static_cast<unsigned>(size));
                    reads.push_back(n);
                    if (n <= 0) break;
                    got.append(buf, static_cast<std::size_t>(n));
                }
                drives->close(h);
                const int piece = at / size * size;  // where the read that meets the byte starts
                if (kind == pc::DosDrives::ReadFault::Error) {
                    // Everything before that read arrives; that read fails.
                    EXPECT_EQ(got, text.substr(0, static_cast<std::size_t>(piece)));
                    EXPECT_EQ(reads.back(), -1);
                    EXPECT_EQ(zeb::doserrno, zeb::DOS_READ_FAULT);
                } else {
                    // That read ends with the byte; every byte arrives once.
                    EXPECT_EQ(got, text);
                    EXPECT_EQ(reads.back(), 0);
                    EXPECT_EQ(reads[static_cast<std::size_t>(at / size)], at - piece + 1);
                }
            }
    }
    drives->set_read_fault({});
}

TEST_F(DosFilesTest, AFaultOfOneReadFailsThatReadAlone) {
    drives->set_read_fault({pc::DosDrives::ReadFault::ErrorOnce, 7});
    int h = drives->open("README", O_RDONLY | O_BINARY);
    ASSERT_GE(h, 5);
    char buf[16] = {};
    EXPECT_EQ(drives->read(h, buf, 5), 5);
    EXPECT_EQ(drives->read(h, buf, 5), -1);
    EXPECT_EQ(zeb::doserrno, zeb::DOS_READ_FAULT);
    EXPECT_EQ(drives->read(h, buf, 16), 7);
    EXPECT_EQ(std::string(buf, 7), ", world");
    drives->close(h);
    h = drives->open("README", O_RDONLY | O_BINARY);
    EXPECT_EQ(drives->read(h, buf, 16), 12) << "the fault is spent";
    drives->close(h);
    drives->set_read_fault({});
}
