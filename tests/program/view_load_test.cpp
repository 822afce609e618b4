// The Load command in-process: each result of the loader as the user sees
// it, and a list that cannot be built for want of memory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "scratch_dir.h"
#include "view_fixture.h"
#include "voc_fixture.h"

namespace {

using view_test::ViewTest;

std::string voc_header() { return voc_fixture::header(); }

std::string sound_block(std::uint32_t samples, std::uint8_t code, std::uint8_t pack = 0, std::uint32_t present = ~0u) {
    std::uint32_t length = samples + 2;
    std::string b;
    b += '\x01';
    b += static_cast<char>(length & 0xFF);
    b += static_cast<char>((length >> 8) & 0xFF);
    b += static_cast<char>((length >> 16) & 0xFF);
    b += static_cast<char>(code);
    b += static_cast<char>(pack);
    b.append(present < samples ? present : samples, '\x20');
    return b;
}

// Drive D: over a fresh directory, made current; each case's file is T.VOC
// in a directory of its own, so that the list is the worked example's
// geometry: T.VOC highlighted at (290, 222), the [Cancel] bar from y 275.
class Load : public ViewTest {
protected:
    void SetUp() override {
        root_ = scratch::path_for("load", "D");
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        config_.mounts = {{'D', root_.string()}};
        ViewTest::SetUp();
    }
    void TearDown() override {
        ViewTest::TearDown();
        std::filesystem::remove_all(root_);
    }
    void enter(const std::string& dir, const std::string& file_bytes) {
        std::filesystem::create_directories(root_ / dir);
        std::ofstream(root_ / dir / "T.VOC", std::ios::binary) << file_bytes;
        zeb::setdisk(3);
        ASSERT_EQ(zeb::chdir(("\\" + dir).c_str()), 0);
    }
    // The text of a message window.
    std::string message(int n, int colour) const {
        int w2 = 8 * n + 80;
        int w = w2 >= 144 ? w2 : 144;
        return text_at((639 - w) / 2 + w / 2 - w2 / 2 + 40, 221, colour, n);
    }
    std::string panel(int y) const {
        std::string s = text_at(1, y, 15, 40);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::filesystem::path root_;
};

TEST_F(Load, EachResultAsTheUserSeesIt) {
    struct Case {
        const char* what;
        std::string file;
        const char* message;  // NULL: none
        int colour;           // of the message's text
        bool loaded;          // the voice is shown and the command ends
        const char* size;     // the panel's size line after
        const char* free;     // and its free memory figure
    };
    const std::string end(1, '\0');
    const Case cases[] = {
        {"a good file", voc_header() + sound_block(1000, 131) + end, nullptr, 0, true, "Voice size    : 1000",
         "601104"},
        {"blocks at two rates", voc_header() + sound_block(100, 0xA6) + sound_block(100, 0x83) + end,
         "NOTE: Voice blocks differ in rate; the first block's rate is used", 15, true, "Voice size    : 200",
         "601904"},
        // 500 of the 1000 samples came: room for 500 (601,104 free if the
        // buffer kept room for all 1000).
        {"cut short inside a block", voc_header() + sound_block(1000, 131, 0, 500), SB_LOAD_TRUNCATED_MESSAGE, 14, true,
         "Voice size    : 500", "601600"},
        {"no samples", voc_header() + sound_block(0, 131) + end, SB_LOAD_NO_SAMPLES_MESSAGE, 14, false,
         "Voice size    : 0", "634880"},
        {"wrong header", "Creative Voice File\x1B" + std::string(40, '\0'), "ERROR: No valid VOC file header found", 14,
         false, "Voice size    : 0", "634880"},
        {"packed samples", voc_header() + sound_block(100, 131, 1) + end,
         "ERROR: Voice data is compressed, must be 8 bit raw data", 14, false, "Voice size    : 0", "634880"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        enter("CASE" + std::to_string(n++), c.file);
        zeb::display_info(1);
        std::string shown, list_again;
        click(290, 222);
        if (c.message != nullptr) {
            int len = static_cast<int>(std::strlen(c.message));
            step([&, len, colour = c.colour] { shown = message(len, colour); });
            click(10, 10);
        }
        if (!c.loaded) {
            step([&] { list_again = text_at(286, 221, 15, 5); });
            click(300, 281);
        }
        zeb::load_command(1);
        EXPECT_TRUE(steps().finished());
        if (c.message != nullptr) {
            EXPECT_EQ(shown, c.message);
        }
        EXPECT_EQ(panel(405), c.size);
        EXPECT_EQ(panel(450), std::string("Free memory   : ") + c.free) << "what the voice holds, no more";
        if (c.loaded) {
            EXPECT_NE(zeb::vr[1].far_ptr, nullptr);
            EXPECT_STREQ(zeb::buffername, "T.VOC");
            EXPECT_EQ(panel(390), "Buffer        : T.VOC");
            EXPECT_EQ(m().port().title(), "ZEB - T.VOC") << "the host's title names it too";
        } else {
            EXPECT_EQ(list_again, "T.VOC");
            EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
            EXPECT_STREQ(zeb::buffername, "NONAME");
        }
    }
}

// A load that fails over a voice that was shown: the loader has emptied the
// buffer, and the screen says so (no name, no voice, 8000 samples a second).
TEST_F(Load, AFailedLoadOverAShownVoiceShowsTheEmptyBuffer) {
    enter("HELD", voc_header() + sound_block(1000, 166) + std::string(1, '\0'));
    click(290, 222);
    zeb::load_command(1);
    ASSERT_EQ(panel(390), "Buffer        : T.VOC");
    ASSERT_EQ(panel(420), "Sampling Rate : 11111 bytes per second");
    std::ofstream(root_ / "HELD" / "T.VOC", std::ios::binary) << "Creative Voice File\x1B" + std::string(40, '\0');
    const char text[] = "ERROR: No valid VOC file header found";
    std::string shown;
    click(290, 222);
    step([&] { shown = message(static_cast<int>(std::strlen(text)), 14); });
    click(10, 10);
    click(300, 281);
    zeb::load_command(1);
    EXPECT_TRUE(steps().finished());
    EXPECT_EQ(shown, text);
    EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
    EXPECT_EQ(panel(390), "Buffer        : NONAME");
    EXPECT_EQ(panel(405), "Voice size    : 0");
    EXPECT_EQ(panel(420), "Sampling Rate : 8000 bytes per second");
    EXPECT_EQ(zeb::sb_get_sampling_rate(1), 8000);
}

TEST_F(Load, MixedRatesShowTheFirstBlocksRate) {
    enter("MIXED", voc_header() + sound_block(100, 0xA6) + sound_block(100, 0x83) + std::string(1, '\0'));
    click(290, 222);
    click(10, 10);
    zeb::load_command(1);
    EXPECT_EQ(zeb::vr[1].sampling_code, 0xA6);
    EXPECT_EQ(panel(420), "Sampling Rate : 11111 bytes per second");
}

// After the largest voice that memory holds (602,112 samples in 640 KB,
// which leaves only the loader's 32,767-byte reserve, "Free memory : 0"),
// Load opens its list in a folder of any size whose window fits on the
// screen, and the next voice loads from it.  Names of 12 characters: 9
// entries make 2 by 18 cells (x0 193, y0 131), 41 make 3 by 27 (x0 130,
// y0 77), 143 make 4 by 36 (x0 67, y0 23).
TEST_F(Load, AfterTheLargestLoadTheListOpens) {
    struct Case {
        int entries;
        int x0, y0, down;
    };
    const Case cases[] = {{9, 193, 131, 18}, {41, 130, 77, 27}, {143, 67, 23, 36}};
    config_.memory_kb = 640;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        start();
        // BIG.VOC, NAME0001.VOC to the last name, and ..\ .
        const int files = c.entries - 2;
        const std::string dir = "BIG" + std::to_string(c.entries);
        enter(dir, voc_header() + sound_block(602112, 131) + std::string(1, '\0'));
        std::filesystem::rename(root_ / dir / "T.VOC", root_ / dir / "BIG.VOC");
        for (int i = 1; i <= files; i++) {
            char name[24];
            std::snprintf(name, sizeof name, "NAME%04d.VOC", i);
            std::ofstream(root_ / dir / name, std::ios::binary)
                << voc_header() + sound_block(100 + i, 131) + std::string(1, '\0');
        }
        ASSERT_EQ(zeb::sb_load_voice_file("BIG.VOC", 1), 0);
        ASSERT_EQ(zeb::vr[1].voice_length, 602112u);
        std::strcpy(zeb::buffername, "BIG.VOC");
        zeb::display_info(1);
        EXPECT_EQ(panel(450), "Free memory   : 0");

        char last_name[24];
        std::snprintf(last_name, sizeof last_name, "NAME%04d.VOC", files);
        const int k = c.entries - 2;  // the last file
        const int x = c.x0 + 8 + (k / c.down) * 112, y = c.y0 + 6 + (k % c.down) * 12;
        const int px = c.x0 + 8 + ((k + 1) / c.down) * 112, py = c.y0 + 6 + ((k + 1) % c.down) * 12;
        std::string first, last, parent;
        step([&] {
            first = text_at(c.x0 + 8, c.y0 + 6, 15, 7);
            last = text_at(x, y, 0, 12);
            parent = text_at(px, py, 0, 3);
        });
        click(x + 4, y + 4);
        click(x + 4, y + 4);
        zeb::load_command(1);
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(first, "BIG.VOC");
        EXPECT_EQ(last, last_name);
        EXPECT_EQ(parent, "..\\");
        EXPECT_EQ(zeb::vr[1].voice_length, static_cast<std::uint32_t>(100 + files));
        EXPECT_STREQ(zeb::buffername, last_name);
    }
}

// Long names are shortened in the middle: the head, "...", and the end with
// the extension.  Two names whose shortened texts would be alike, or a
// shortened text that another name reads as it is, are told apart by a mark
// at the end of the head.  A directory's text has one character less room
// (its backslash): the first directory's name of 31 characters is shortened
// too, and the next look-alike takes a mark.  The widest text, 31
// characters, gives one column of 22 cells at x0 180, y0 107.
TEST_F(Load, LongNamesKeepTheirEndsAndNeverLookAlike) {
    std::filesystem::create_directories(root_ / "LONG" / "a_folder_whose_name_is_too_long_to_show");
    std::filesystem::create_directories(root_ / "LONG" / "a_folder_whosABCDo_long_to_show");
    const char* const names[] = {
        "recording_of_t...g_part_two.voc",  // 31 characters: shown as it is
        "recording_of_the_evening_meeting_part_one.voc",
        "recording_of_the_morning_meeting_part_one.voc",
        "recording_of_the_morning_meeting_part_two.voc",
    };
    for (int i = 0; i < 4; i++)
        std::ofstream(root_ / "LONG" / names[i], std::ios::binary)
            << voc_header() + sound_block(101 + i, 131) + std::string(1, '\0');
    zeb::setdisk(3);
    ASSERT_EQ(zeb::chdir("\\LONG"), 0);
    const char* const expected[] = {
        "recording_of_t...g_part_two.voc",  "recording_of_t...g_part_one.voc",  "recording_of~1...g_part_one.voc",
        "recording_of~1...g_part_two.voc",  "a_folder_whos...o_long_to_show\\", "a_folder_wh~1...o_long_to_show\\",
        "..\\                            ",
    };
    std::vector<std::string> shown(7);
    step([&] {
        for (int j = 0; j < 7; j++) shown[j] = text_at(188, 113 + 12 * j, j == 0 ? 15 : 0, 31);
    });
    // The fourth: its own file, whatever its text.
    click(192, 113 + 36 + 4);
    click(192, 113 + 36 + 4);
    zeb::load_command(1);
    EXPECT_TRUE(steps().finished());
    for (int j = 0; j < 7; j++) EXPECT_EQ(shown[j], expected[j]) << j;
    EXPECT_EQ(zeb::vr[1].voice_length, 104u);
    EXPECT_STREQ(zeb::buffername, names[3]);
}

// A family of twelve look-alike names takes its marks in order; a mark whose
// text another name shows as it is is passed over, and two-digit marks
// shorten the head by one more character.  Same layout as above.
TEST_F(Load, ALargeFamilyOfLookAlikesTakesEveryFreeMarkInOrder) {
    std::filesystem::create_directories(root_ / "FAMILY");
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "recording_of_the_%02d_meeting_part_one.voc", i);
        names.push_back(name);
    }
    names.push_back("recording_of~2...g_part_one.voc");  // 31 characters: shown as it is
    for (const std::string& n : names)
        std::ofstream(root_ / "FAMILY" / n, std::ios::binary)
            << voc_header() + sound_block(100, 131) + std::string(1, '\0');
    zeb::setdisk(3);
    ASSERT_EQ(zeb::chdir("\\FAMILY"), 0);
    const char* const expected[] = {
        "recording_of_t...g_part_one.voc", "recording_of~1...g_part_one.voc",  "recording_of~3...g_part_one.voc",
        "recording_of~4...g_part_one.voc", "recording_of~5...g_part_one.voc",  "recording_of~6...g_part_one.voc",
        "recording_of~7...g_part_one.voc", "recording_of~8...g_part_one.voc",  "recording_of~9...g_part_one.voc",
        "recording_o~10...g_part_one.voc", "recording_o~11...g_part_one.voc",  "recording_o~12...g_part_one.voc",
        "recording_of~2...g_part_one.voc", "..\\                            ",
    };
    std::vector<std::string> shown(14);
    step([&] {
        for (int j = 0; j < 14; j++) shown[j] = text_at(188, 113 + 12 * j, j == 0 ? 15 : 0, 31);
    });
    click(200, 388);  // [Cancel], from y 383
    zeb::load_command(1);
    EXPECT_TRUE(steps().finished());
    for (int j = 0; j < 14; j++) EXPECT_EQ(shown[j], expected[j]) << j;
}

// The current directory removed while ZEB runs: Load says so and lists the
// nearest directory above it that still exists (two levels up here).  With
// the whole drive gone, the list holds only the way up, after one message.
TEST_F(Load, ACurrentDirectoryThatHasGoneSaysSoAndMovesUp) {
    const char text[] = "ERROR: The current directory no longer exists, moving up";
    const int len = static_cast<int>(std::strlen(text));
    for (bool whole_drive : {false, true}) {
        SCOPED_TRACE(whole_drive ? "the drive's folder gone" : "two levels gone");
        start();
        std::filesystem::create_directories(root_ / "KEEP" / "GONE" / "DEEP");
        std::ofstream(root_ / "KEEP" / "T.VOC", std::ios::binary) << voc_header() + sound_block(100, 131);
        zeb::setdisk(3);
        ASSERT_EQ(zeb::chdir("\\KEEP\\GONE\\DEEP"), 0);
        std::filesystem::remove_all(whole_drive ? root_ : root_ / "KEEP" / "GONE");
        std::string shown, listed, second;
        step([&] { shown = message(len, 14); });
        click(10, 10);
        if (whole_drive) {
            step([&] {
                listed = text_at(286, 227, 15, 3);
                second = text_at(286, 239, 0, 5);
            });
            click(300, 275);
        } else {
            step([&] {
                listed = text_at(286, 221, 15, 5);
                second = text_at(286, 233, 0, 3);
            });
            click(300, 281);
        }
        zeb::load_command(1);
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(shown, text);
        char dir[80] = "";
        ASSERT_EQ(zeb::getcurdir(0, dir), 0);
        if (whole_drive) {
            EXPECT_EQ(listed, "..\\");
            EXPECT_EQ(second, "     ");
        } else {
            EXPECT_EQ(listed, "T.VOC");
            EXPECT_EQ(second, "..\\");
            EXPECT_STREQ(dir, "KEEP");
        }
        std::filesystem::create_directories(root_);
    }
}

TEST_F(Load, NoMemoryForTheListIsAMessage) {
    enter("FULL", voc_header() + sound_block(100, 131) + std::string(1, '\0'));
    std::vector<void*> taken;
    for (std::uint32_t size = 65536; size >= 16;) {
        void* p = zeb::farmalloc(size);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    std::uint32_t left = zeb::farcoreleft();
    std::string shown;
    const char text[] = "ERROR: Not enough memory to list the directory";
    step([&] { shown = message(static_cast<int>(std::strlen(text)), 14); });
    click(10, 10);
    zeb::load_command(1);
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(steps().finished());
    EXPECT_EQ(zeb::farcoreleft(), left);
    for (void* p : taken) zeb::farfree(p);
}

}  // namespace

namespace {

// T.VOC is a good file when the list is read, and something else by the
// time it is chosen: the open is refused at once, nothing is read, and the
// list opens again.  ([Cancel] is at y 275 in both lists: T.VOC with the
// way up, or the way up alone.)
TEST_F(Load, AFileSwappedForASpecialOneIsAnOpenErrorAndNeverRead) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    std::vector<int> keep_open;
    const Case cases[] = {
        {"a FIFO without a writer", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"a FIFO holding a whole voice",
         [&](const std::string& p) {
             ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
             keep_open.push_back(::open(p.c_str(), O_NONBLOCK));  // host read-only: lets the writer open
             int w = ::open(p.c_str(), 0x0001 /* host O_WRONLY */ | O_NONBLOCK);
             ASSERT_GE(w, 0);
             std::string voice = voc_header() + sound_block(100, 131) + std::string(1, '\0');
             ASSERT_EQ(::write(w, voice.data(), voice.size()), static_cast<ssize_t>(voice.size()));
             keep_open.push_back(w);
         }},
        {"a socket",
         [](const std::string& p) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof a.sun_path);
             std::strcpy(a.sun_path, p.c_str());
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             ::close(s);
         }},
        {"a character device of endless zero bytes",
         [](const std::string& p) {
             if (mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0)
                 std::filesystem::create_symlink("/dev/zero", p);  // where nodes cannot be made
         }},
    };
    const char text[] = "ERROR: File open error";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        const std::string dir = "SWAP" + std::to_string(n++);
        enter(dir, voc_header() + sound_block(1000, 131) + std::string(1, '\0'));
        zeb::display_info(1);
        const std::string path = (root_ / dir / "T.VOC").string();
        // If the open waits on the FIFO, this opens its other end, so that
        // the case fails on its checks instead of hanging.
        std::atomic<bool> done{false};
        std::thread unblock([&] {
            for (int i = 0; i < 400 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                int fd = ::open(path.c_str(), 0x0001 /* host O_WRONLY */ | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        });
        std::string shown;
        step([&] {
            std::filesystem::remove(path);
            c.make(path);
        });
        click(290, 222);
        step([&] { shown = message(static_cast<int>(std::strlen(text)), 14); });
        click(10, 10);
        click(300, 275);
        zeb::load_command(1);
        done = true;
        unblock.join();
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(shown, text);
        EXPECT_EQ(zeb::vr[1].far_ptr, nullptr);
        EXPECT_STREQ(zeb::buffername, "NONAME");
        EXPECT_EQ(panel(405), "Voice size    : 0");
        std::filesystem::remove(path);
    }
    // The FIFO's voice is all still in it: the loader never read it.
    ASSERT_EQ(keep_open.size(), 2u);
    char buf[256];
    EXPECT_EQ(::read(keep_open[0], buf, sizeof buf), 26 + 6 + 100 + 1);
    for (int fd : keep_open) ::close(fd);
}

}  // namespace
