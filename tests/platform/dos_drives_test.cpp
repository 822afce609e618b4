// Drives and current directories over the host file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "drives.h"

namespace {

namespace fs = std::filesystem;
using dos_test::TempTree;

constexpr int C = 2, D = 3;  // NOLINT(readability-identifier-naming): drives by their letters

std::string curdir(const pc::DosDrives& d, int drive = 0) {
    char buf[80] = "unchanged";
    if (d.getcurdir(drive, buf) != 0) return "<error>";
    return buf;
}

pc::Config mounts(std::vector<std::pair<char, std::string>> m) {
    pc::Config c;
    c.mounts = std::move(m);
    return c;
}

class DosDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.dir("SOUNDS/deep");
        tree.dir("OLD.DIR");
        tree.file("SPEECH.VOC", "x");
    }
    TempTree tree;
};

TEST_F(DosDrivesTest, StartsOnTheDriveThatHoldsTheWorkingDirectory) {
    const std::string t = tree.root().string();
    std::string from_root = tree.root().relative_path().string() + "/SOUNDS";
    std::replace(from_root.begin(), from_root.end(), '/', '\\');
    struct Case {
        std::vector<std::pair<char, std::string>> mounts;
        std::string cwd;
        int drive;
        std::string dir;
    } cases[] = {
        {{}, t + "/SOUNDS", C, from_root},                                  // C: is / by default
        {{{'C', t}}, t, C, ""},                                             // started in the drive's root
        {{{'C', t}, {'d', t + "/SOUNDS"}}, t + "/SOUNDS/deep", D, "deep"},  // the closest drive wins
        {{{'D', t + "/SOUNDS"}}, t + "/OLD.DIR", C, from_root.substr(0, from_root.size() - 6) + "OLD.DIR"},
        {{{'C', t + "/SOUNDS"}}, t, C, ""},  // outside every drive: C: at its root
        {{{'C', t + "/SOUNDS"}, {'E', t + "/OLD.DIR"}}, "/", C, ""},
    };
    // Where C: is / the expected directory is the temporary one's own path,
    // which a long TMPDIR can make deeper than DOS allows.
    const bool tmp_fits = from_root.size() <= 63;
    for (const auto& c : cases) {
        if (!tmp_fits && c.dir.find("zebdos") != std::string::npos) continue;
        pc::DosDrives d(mounts(c.mounts), c.cwd);
        EXPECT_EQ(d.getdisk(), c.drive) << c.cwd;
        EXPECT_EQ(curdir(d), c.dir) << c.cwd;
        EXPECT_FALSE(d.start_too_deep());
    }
}

// A: to Z: may be mounted, in either case; a letter beside that range
// ('@' below A, '[' after Z) mounts nothing.
TEST_F(DosDrivesTest, OnlyTheLettersAToZMountADrive) {
    const std::string t = tree.root().string();
    pc::DosDrives d(mounts({{'@', t}, {'A', t}, {'d', t + "/SOUNDS"}, {'Z', t + "/OLD.DIR"}, {'[', t}}),
                    t + "/SOUNDS/deep");
    std::string mounted;
    for (int drive = 0; drive < pc::DosDrives::kDriveLetters; ++drive) {
        d.setdisk(drive);
        if (d.getdisk() == drive) mounted += static_cast<char>('A' + drive);
    }
    EXPECT_EQ(mounted, "ACDZ");  // C: is / unless mounted
    d.setdisk(D);
    EXPECT_EQ(curdir(d), "deep");
}

TEST_F(DosDrivesTest, ChdirTakesBothSeparatorsAndMatchesWithoutCase) {
    struct Case {
        const char* start;
        const char* path;
        int result;
        const char* after;
    } cases[] = {
        {"", "sounds", 0, "SOUNDS"},
        {"", "SOUNDS\\DEEP", 0, "SOUNDS\\deep"},
        {"", "/sounds/deep/", 0, "SOUNDS\\deep"},
        {"", "sounds/./deep", 0, "SOUNDS\\deep"},
        {"", "c:sounds", 0, "SOUNDS"},
        {"SOUNDS\\deep", "..", 0, "SOUNDS"},
        {"SOUNDS\\deep", "..\\..", 0, ""},
        {"SOUNDS\\deep", "\\", 0, ""},
        {"SOUNDS", "C:\\", 0, ""},
        {"SOUNDS", "\\old.dir", 0, "OLD.DIR"},
        {"", "..", -1, ""},                  // never above the root
        {"SOUNDS", "..\\..", -1, "SOUNDS"},  // and a failure changes nothing
        {"SOUNDS", "\\..\\SOUNDS", -1, "SOUNDS"},
        {"", "nothere", -1, ""},
        {"", "SPEECH.VOC", -1, ""},  // a file is no directory
        {"", "", -1, ""},
        {"SOUNDS", "Q:\\", -1, "SOUNDS"},  // no such drive
        // DOS drops the blanks and dots that end a name.
        {"", "sounds  ", 0, "SOUNDS"},
        {"", "sounds.", 0, "SOUNDS"},
        {"", "sounds. \\deep..", 0, "SOUNDS\\deep"},
        {"SOUNDS", "...", -1, "SOUNDS"},  // nothing is left of these
        {"SOUNDS", "\\ . ", -1, "SOUNDS"},
    };
    for (const auto& c : cases) {
        pc::DosDrives d(mounts({{'C', tree.root().string()}}), tree.root());
        ASSERT_EQ(d.chdir(std::string("\\") + c.start), 0);
        EXPECT_EQ(d.chdir(c.path), c.result) << c.start << " -> " << c.path;
        EXPECT_EQ(curdir(d), c.after) << c.start << " -> " << c.path;
    }
}

TEST_F(DosDrivesTest, AnExactNameWinsOverOthersThatDifferInCase) {
    tree.dir("Data");
    tree.dir("DATA");
    pc::DosDrives d(mounts({{'C', tree.root().string()}}), tree.root());
    ASSERT_EQ(d.chdir("Data"), 0);
    EXPECT_EQ(curdir(d), "Data");
    ASSERT_EQ(d.chdir("\\data"), 0);  // no exact match: the first in sorted order
    EXPECT_EQ(curdir(d), "DATA");
}

TEST_F(DosDrivesTest, EachDriveKeepsItsOwnDirectory) {
    pc::DosDrives d(mounts({{'C', tree.root().string()}, {'D', (tree.root() / "SOUNDS").string()}}), tree.root());
    ASSERT_EQ(d.getdisk(), C);
    ASSERT_EQ(d.chdir("OLD.DIR"), 0);
    // A drive letter changes that drive's directory, not the current drive.
    EXPECT_EQ(d.chdir("d:DEEP"), 0);
    EXPECT_EQ(d.getdisk(), C);
    EXPECT_EQ(curdir(d, D + 1), "deep");
    EXPECT_EQ(curdir(d), "OLD.DIR");

    EXPECT_EQ(d.setdisk(D), 26);
    EXPECT_EQ(d.getdisk(), D);
    EXPECT_EQ(curdir(d), "deep");
    EXPECT_EQ(curdir(d, C + 1), "OLD.DIR");

    // Drives that do not exist leave the current one; the count stays 26.
    for (int missing : {0, 1, 4, 25, -1, 26, 1000}) {
        EXPECT_EQ(d.setdisk(missing), 26) << missing;
        EXPECT_EQ(d.getdisk(), D) << missing;
    }
    for (int missing : {1, 5, 26, 27, -1}) EXPECT_EQ(curdir(d, missing), "<error>") << missing;
}

TEST_F(DosDrivesTest, ReturningToTheStartLocationAsTheProgramDoesAtShutDown) {
    tree.dir("other/deep");
    for (std::string start : {"SOUNDS", ""}) {
        const fs::path host_cwd_before = fs::current_path();
        pc::DosDrives d(mounts({{'C', tree.root().string()}, {'D', (tree.root() / "other").string()}}),
                        tree.root() / start);
        // Start-up: remember the drive and "\" + its directory.
        int save_disk = d.getdisk();
        char save_directory[80];
        ASSERT_EQ(d.getcurdir(0, save_directory), 0);
        std::string dir_spec = std::string("\\") + save_directory;
        // The user wanders off on both drives.
        ASSERT_EQ(d.chdir("\\OLD.DIR"), 0);
        d.setdisk(D);
        ASSERT_EQ(d.chdir("deep"), 0);
        // Shut-down.
        d.setdisk(save_disk);
        EXPECT_EQ(d.chdir(dir_spec.c_str()), 0) << dir_spec;
        EXPECT_EQ(d.getdisk(), C);
        EXPECT_EQ(curdir(d), start);
        EXPECT_EQ(curdir(d, D + 1), "deep");             // the other drive stays where it was left
        EXPECT_EQ(fs::current_path(), host_cwd_before);  // the host's directory never moves
    }
}

TEST_F(DosDrivesTest, CurrentDirectoriesStayWithinDosLength) {
    const std::string n63(63, 'a'), n64(64, 'b');
    tree.dir(n63);
    tree.dir(n64);
    tree.dir("x/" + n63);
    pc::DosDrives d(mounts({{'C', tree.root().string()}}), tree.root());
    EXPECT_EQ(d.chdir(n63.c_str()), 0);
    EXPECT_EQ(curdir(d), n63);
    EXPECT_EQ(d.chdir(("\\" + n64).c_str()), -1);
    EXPECT_EQ(d.chdir("\\x\\" + n63), -1);
    EXPECT_EQ(curdir(d), n63);

    // Started deeper than DOS can hold: the drive's root, and a flag for the
    // host to say so.
    pc::DosDrives deep(mounts({{'C', tree.root().string()}}), tree.root() / n64);
    EXPECT_TRUE(deep.start_too_deep());
    EXPECT_EQ(curdir(deep), "");
}

// ZEB goes back to the directory it started in by its DOS path; a host name
// that DOS would not list (a colon in it) is still reached by its spelling.
TEST(DosDrivesStart, TheStartDirectoryIsReachedAgainWhateverItsName) {
    dos_test::TempTree tree;
    tree.dir("at 10:30/sub");
    pc::Config c;
    c.mounts = {{'C', tree.root().string()}};
    pc::DosDrives d(c, tree.root() / "at 10:30");
    char dir[80] = {};
    ASSERT_EQ(d.getcurdir(0, dir), 0);
    EXPECT_STREQ(dir, "at 10:30");
    ASSERT_EQ(d.chdir("sub"), 0);
    ASSERT_EQ(d.chdir(std::string("\\") + dir), 0);
    EXPECT_EQ(d.current_dir(2), std::vector<std::string>{"at 10:30"});
    EXPECT_EQ(d.chdir("\\AT 10:30"), -1) << "not matched in another case";
    zeb::ffblk b{};
    EXPECT_EQ(d.findfirst("\\*.*", &b, zeb::FA_DIREC), -1) << "not listed";
}

}  // namespace

namespace {

// Names DOS would trim reach the file of the trimmed name, old or new; one
// that is nothing but blanks and dots names nothing.  A host name that ends
// in a dot is still reached by its exact spelling.
TEST(DosTrimmedNames, TrailingBlanksAndDotsAreDroppedAsDosDoes) {
    TempTree tree;
    tree.file("OLD.VOC", "old");
    tree.file("HOST.", "a host name with a dot at its end");
    pc::DosDrives d(mounts({{'C', tree.root().string()}}), tree.root());
    const fs::path root = tree.root();
    struct Case {
        const char* name;
        std::optional<fs::path> existing, create;
    } cases[] = {
        {"A.VOC   ", std::nullopt, root / "A.VOC"},
        {"B.VOC.", std::nullopt, root / "B.VOC"},
        {"c.voc. . ", std::nullopt, root / "c.voc"},
        {"old.voc  ", root / "OLD.VOC", root / "OLD.VOC"},
        {"OLD.VOC.", root / "OLD.VOC", root / "OLD.VOC"},
        {"HOST.", root / "HOST.", root / "HOST."},
        {"   ", std::nullopt, std::nullopt},
        {". .", std::nullopt, std::nullopt},
        {"...", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.resolve_existing(c.name), c.existing) << "[" << c.name << "]";
        EXPECT_EQ(d.resolve_for_create(c.name), c.create) << "[" << c.name << "]";
    }
    // DOS's rename takes the trimmed name too.
    EXPECT_EQ(d.rename("OLD.VOC", "NEW.VOC. "), 0);
    EXPECT_TRUE(fs::exists(root / "NEW.VOC"));
    EXPECT_FALSE(fs::exists(root / "NEW.VOC. "));
}

}  // namespace
