// Files by DOS path: handles, streams, rename and unlink; and the dos.h
// services reaching the machine's drives.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "dos_fixture.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/pic8259.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/dos.h"
#include "platform/drives.h"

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
    EXPECT_EQ(zeb::chdir(nullptr), -1);
}

}  // namespace
