// Directory searches: DOS patterns against host names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dos_fixture.h"
#include "dos.h"
#include "drives.h"

namespace {

using dos_test::TempTree;

struct Found {
    std::string name;
    int attrib;
    long size;
    bool operator<(const Found& o) const { return name < o.name; }
};

std::vector<Found> find_all(pc::DosDrives& d, const char* pattern, int attrib) {
    std::vector<Found> out;
    zeb::ffblk b{};
    for (int r = d.findfirst(pattern, &b, attrib); r == 0; r = d.findnext(&b))
        out.push_back({b.ff_name, static_cast<unsigned char>(b.ff_attrib), b.ff_fsize});
    EXPECT_EQ(d.findnext(&b), -1) << "a finished search stays finished";
    return out;
}

std::vector<std::string> names(const std::vector<Found>& f) {
    std::vector<std::string> out;
    for (const auto& e : f) out.push_back(e.name);
    return out;
}

class DosFindTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("music/SPEECH.VOC", "12345");
        tree.file("music/speech.voc", "123");
        tree.file("music/README", "readme");
        tree.file("music/notes.txt");
        tree.file("music/Take.Two.voc", "1");
        tree.dir("music/SOUNDS");
        tree.dir("music/OLD.DIR");
        tree.dir("music/.hidden");
        pc::Config c;
        c.mounts = {{'C', tree.root().string()}};
        drives = std::make_unique<pc::DosDrives>(c, tree.root() / "music");
    }
    TempTree tree;
    std::unique_ptr<pc::DosDrives> drives;
};

TEST_F(DosFindTest, VocPatternFindsEveryCaseOfTheExtension) {
    auto found = find_all(*drives, "*.VOC", 0);
    EXPECT_EQ(names(found), (std::vector<std::string>{"SPEECH.VOC", "speech.voc", "Take.Two.voc"}));
    for (const auto& f : found) EXPECT_EQ(f.attrib, 0x20) << f.name;  // archive
    EXPECT_EQ(found[0].size, 5);
    EXPECT_EQ(found[1].size, 3);
}

TEST_F(DosFindTest, DirectoryListingAsTheLoadCommandReadsIt) {
    auto found = find_all(*drives, "*.", zeb::FA_DIREC);
    // "." and ".." first, then names without extension, directories and files.
    std::vector<std::string> expect{".", "..", "README", "SOUNDS"};
    EXPECT_EQ(names(found), expect);
    std::vector<std::string> listed;
    for (const auto& f : found)
        if (f.name[0] != '.' && f.attrib == zeb::FA_DIREC) listed.push_back(f.name);
    EXPECT_EQ(listed, std::vector<std::string>{"SOUNDS"});  // OLD.DIR has an extension

    // Without the directory attribute no directory comes at all.
    EXPECT_EQ(names(find_all(*drives, "*.", 0)), std::vector<std::string>{"README"});
    // The root of a drive has no "." and "..".
    EXPECT_EQ(drives->chdir("\\"), 0);
    EXPECT_EQ(names(find_all(*drives, "*.*", zeb::FA_DIREC)), std::vector<std::string>{"music"});
}

TEST_F(DosFindTest, PatternsMayNameADirectoryAndADrive) {
    tree.file("music/SOUNDS/a.voc");
    EXPECT_EQ(names(find_all(*drives, "sounds\\*.voc", 0)), std::vector<std::string>{"a.voc"});
    EXPECT_EQ(names(find_all(*drives, "C:/MUSIC/SOUNDS/*.*", 0)), std::vector<std::string>{"a.voc"});
    EXPECT_EQ(names(find_all(*drives, "c:readme", 0)), std::vector<std::string>{"README"});
    EXPECT_TRUE(find_all(*drives, "*.WAV", 0).empty());
    EXPECT_TRUE(find_all(*drives, "nowhere\\*.*", 0).empty());
    EXPECT_TRUE(find_all(*drives, "SOUNDS\\", 0).empty());
    EXPECT_TRUE(find_all(*drives, "Q:*.*", 0).empty());
}

TEST_F(DosFindTest, InterleavedSearchesKeepTheirOwnPlace) {
    zeb::ffblk a{}, b{};
    ASSERT_EQ(drives->findfirst("*.VOC", &a, 0), 0);
    ASSERT_EQ(drives->findfirst("*.", &b, zeb::FA_DIREC), 0);
    EXPECT_STREQ(a.ff_name, "SPEECH.VOC");
    EXPECT_STREQ(b.ff_name, ".");
    ASSERT_EQ(drives->findnext(&a), 0);
    EXPECT_STREQ(a.ff_name, "speech.voc");
    ASSERT_EQ(drives->findnext(&b), 0);
    EXPECT_STREQ(b.ff_name, "..");
    zeb::ffblk never{};
    EXPECT_EQ(drives->findnext(&never), -1);  // a block no search filled
    // A block whose next entry lies at or past its search's end (bytes 8 to
    // 11 of its reserved part, as the layer fills them) ends that search.
    const std::uint32_t entries = static_cast<std::uint32_t>(find_all(*drives, "*.VOC", 0).size());
    for (std::uint32_t beyond : {entries, 1000u}) {
        SCOPED_TRACE(beyond);
        zeb::ffblk c{};
        ASSERT_EQ(drives->findfirst("*.VOC", &c, 0), 0);
        zeb::ffblk past = c;
        std::memcpy(past.ff_reserved + 8, &beyond, sizeof beyond);
        EXPECT_EQ(drives->findnext(&past), -1);
        EXPECT_EQ(drives->findnext(&c), -1) << "the search is over";
    }
}

// Sixteen searches are kept at once; a seventeenth drops the oldest, so a
// program that abandons its searches does not make the list grow.
TEST_F(DosFindTest, SixteenSearchesAreKeptAndTheOldestGoesFirst) {
    zeb::ffblk blocks[17]{};
    for (int i = 0; i < 16; ++i) ASSERT_EQ(drives->findfirst("*.VOC", &blocks[i], 0), 0);
    zeb::ffblk copy = blocks[0];
    EXPECT_EQ(drives->findnext(&copy), 0) << "the oldest of sixteen is still there";
    ASSERT_EQ(drives->findfirst("*.VOC", &blocks[16], 0), 0);
    EXPECT_EQ(drives->findnext(&blocks[0]), -1) << "the oldest gone with the seventeenth";
    EXPECT_EQ(drives->findnext(&blocks[1]), 0);
    EXPECT_EQ(drives->findnext(&blocks[16]), 0);
}

// A found file's time and date in DOS's packed form: hours, minutes and
// seconds halved (13:45:37 is 13:45:36), the year from 1980, then month and
// day.  Before 1980 DOS has no date: its first day, 1 January 1980, at
// midnight.
TEST_F(DosFindTest, TheFileTimeIsPackedAsDosPacksIt) {
    struct Case {
        int year;
        unsigned ftime, fdate;
    } cases[] = {
        {2021, (13u << 11) | (45u << 5) | 18u, (41u << 9) | (6u << 5) | 17u},
        {1975, 0u, (0u << 9) | (1u << 5) | 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = 6 - 1;
        tm.tm_mday = 17;
        tm.tm_hour = 13;
        tm.tm_min = 45;
        tm.tm_sec = 37;
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (tree.root() / "music" / "README").c_str(), times, 0), 0);
        zeb::ffblk b{};
        ASSERT_EQ(drives->findfirst("README", &b, 0), 0);
        EXPECT_EQ(b.ff_ftime, c.ftime);
        EXPECT_EQ(b.ff_fdate, c.fdate);
    }
}

// Host names that a DOS path would read as something else (a drive, a
// folder, a wildcard) are not listed; every name that is listed opens
// exactly the file it stands for.
TEST(DosFindNames, ListedNamesOpenTheFileTheyStandFor) {
    TempTree tree;
    const char* hidden[] = {"c:trick.voc", "back\\slash.voc", "a*b.voc", "q?.voc", "tab\tname.voc"};
    const char* listed[] = {"a+b.voc",     "two words.voc", "semi;colon.voc", "pipe|lt<gt>.voc",
                            "quote\".voc", "TRICK.VOC",     "trick2.voc"};
    for (const char* n : hidden) tree.file(std::string("d/") + n, std::string("hidden ") + n);
    for (const char* n : listed) tree.file(std::string("d/") + n, std::string("listed ") + n);
    pc::Config c;
    c.mounts = {{'C', tree.root().string()}};
    pc::DosDrives drives(c, tree.root() / "d");

    std::vector<std::string> found = names(find_all(drives, "*.VOC", 0));
    std::vector<std::string> expect(std::begin(listed), std::end(listed));
    std::sort(expect.begin(), expect.end(), [](const std::string& a, const std::string& b) {
        std::string la = a, lb = b;
        for (char& ch : la) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : lb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return la < lb;
    });
    EXPECT_EQ(found, expect);
    for (const auto& name : found) {
        SCOPED_TRACE(name);
        const int h = drives.open(name, O_RDONLY | O_BINARY);
        ASSERT_GE(h, 5);
        char buf[64] = {};
        const int n = drives.read(h, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "listed " + name);
        drives.close(h);
    }
    // Typed, a hidden name reads as DOS reads it ("c:trick.voc" is TRICK.VOC
    // of drive C:, "back\slash.voc" is in a folder "back"), or, spelt
    // exactly, reaches its own file and only that.
    struct Typed {
        const char* name;
        const char* opens;  // nullptr: nothing
    } typed[] = {
        {"c:trick.voc", "listed TRICK.VOC"}, {"a*b.voc", "hidden a*b.voc"}, {"A*B.VOC", nullptr},
        {"q?.voc", "hidden q?.voc"},         {"back\\slash.voc", nullptr},  {"tab\tname.voc", "hidden tab\tname.voc"},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.name);
        const int h = drives.open(t.name, O_RDONLY | O_BINARY);
        if (!t.opens) {
            EXPECT_EQ(h, -1);
            continue;
        }
        ASSERT_GE(h, 5);
        char buf[64] = {};
        const int got = drives.read(h, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, got > 0 ? got : 0), t.opens);
        drives.close(h);
    }
}

// A name without wildcards finds the one file it names, as opening it does.
TEST_F(DosFindTest, ANameWithoutWildcardsFindsTheOneFileItNames) {
    EXPECT_EQ(names(find_all(*drives, "speech.voc", 0)), std::vector<std::string>{"speech.voc"});
    EXPECT_EQ(names(find_all(*drives, "SPEECH.VOC", 0)), std::vector<std::string>{"SPEECH.VOC"});
    EXPECT_EQ(names(find_all(*drives, "Speech.Voc", 0)), std::vector<std::string>{"SPEECH.VOC"});
    EXPECT_EQ(names(find_all(*drives, "s?eech.voc", 0)), (std::vector<std::string>{"SPEECH.VOC", "speech.voc"}));
}

TEST(DosPattern, MatchesAsDosDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.VOC", "speech.voc", true},
        {"*.VOC", "SPEECH.VOC", true},
        {"*.VOC", "speech.vocx", false},
        {"*.VOC", "voc", false},
        {"*.", "README", true},
        {"*.", "OLD.DIR", false},
        {"*.", ".", true},
        {"*.", "..", true},
        {"*.", ".git", false},
        {"*", "README", true},  // no dot in the pattern: no extension either
        {"*", "a.voc", false},
        {"*.*", "README", true},
        {"*.*", "a.voc", true},
        {"?.VOC", "A.VOC", true},
        {"??.VOC", "A.VOC", true},  // '?' also matches the end of the name
        {"?.VOC", "AB.VOC", false},
        {"A?C", "abc", true},
        {"A?C", "ac", false},
        {"S*H.VOC", "speech.voc", true},
        {"*.VOC", "Take.Two.voc", true},  // long names split at the last dot
        {"*.TWO", "Take.Two.voc", false},
        {"TAKE.TWO.*", "Take.Two.voc", true},
        {"readme", "README", true},
        {"readme", "README.TXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::DosDrives::match_pattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

}  // namespace
