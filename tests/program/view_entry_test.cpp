// The integer and string entry windows: keys in, value and echo out.
#include "window/frame.h"
#include "speaker.h"
#include "view_fixture.h"

namespace {

using view_test::ViewTest;

class Entry : public ViewTest {
protected:
    // Counts the beeps: a refused digit holds the program for 250 ms with
    // the speaker on, so two waits for input are that far apart.
    void watch_beeps() {
        beeps_ = 0;
        last_idle_ = m().now();
        steps().on_idle = [this] {
            if (m().now() - last_idle_ >= 250 * pc::kMillisecond) beeps_++;
            last_idle_ = m().now();
        };
    }
    // Keys by their script names; the echo is read just before the last key.
    void keys(const std::vector<std::string>& names, int echo_x, int colour, int cells, std::string* echo) {
        for (std::size_t i = 0; i < names.size(); i++) {
            if (i + 1 == names.size()) step([=, this] { *echo = trimmed(text_at(echo_x, 235, colour, cells)); });
            key(names[i]);
        }
    }
    static std::string trimmed(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    int beeps_ = 0;
    pc::nanoseconds last_idle_ = 0;
};

TEST_F(Entry, IntegerWindow) {
    struct Case {
        std::vector<std::string> keys;
        std::uint16_t result;
        const char* echo;  // before the last key
        int beeps;
    };
    const Case cases[] = {
        {{"ENTER"}, 0, "", 0},
        {{"1", "2", "ESC"}, 65535, "12", 0},
        {{"1", "2", "3", "ENTER"}, 123, "123", 0},
        {{"7", "0", "0", "0", "0", "ENTER"}, 70000 - 65536, "70000", 0},
        {{"6", "5", "5", "3", "5", "ENTER"}, 65535, "65535", 0},
        {{"1", "2", "3", "4", "5", "6", "ENTER"}, 12345, "12345", 1},
        // A leading zero shows and takes a place; a second one beeps.
        {{"0", "0", "ENTER"}, 0, "0", 1},
        {{"0", "7", "1", "2", "3", "4", "ENTER"}, 7123, "7123", 1},
        // Backspace that leaves 0 empties the field.
        {{"0", "5", "BACKSPACE", "ENTER"}, 0, "", 0},
        {{"1", "2", "BACKSPACE", "ENTER"}, 1, "1", 0},
        {{"1", "BACKSPACE", "ENTER"}, 0, "", 0},  // the last digit taken back
        {{"BACKSPACE", "4", "ENTER"}, 4, "4", 0},
        {{"0", "5", "BACKSPACE", "1", "2", "3", "4", "5", "ENTER"}, 12345, "12345", 0},
        // Extended keys and other characters are ignored without a sound.
        {{"1", "UP", "F1", "DEL", "A", "SPACE", "2", "ENTER"}, 12, "12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        start();
        std::vector<std::uint8_t> before = screen();
        zeb::setcolor(12);
        std::string echo = "?";
        keys(c.keys, 365, 15, 10, &echo);
        watch_beeps();
        std::uint16_t result = zeb::win_get_integer(15, 1, "Enter new sampling_rate: ", 5);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(echo, c.echo);
        EXPECT_EQ(beeps_, c.beeps);
        EXPECT_FALSE(m().speaker()->on());
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(zeb::getcolor(), 12);
        EXPECT_TRUE(screen() == before) << "the screen under the window is put back";
    }
}

TEST_F(Entry, IntegerWindowGeometry) {
    // "Enter new sampling_rate: " with 5 digits: box (149, 221)-(489, 257),
    // prompt at (165, 235), echo at (365, 235).
    std::string prompt, echo;
    int inside = -1, outline = -1, outside = -1;
    std::vector<int> right, bottom;
    type("42");
    step([&] {
        prompt = text_at(165, 235, 15, 25);
        echo = text_at(365, 235, 15, 3);
        inside = pixel(160, 230);
        outline = pixel(149, 240);
        outside = pixel(146, 240);
        // The right and bottom edges: the outline three pixels thick on
        // x 489 and y 257, the fill inside, the screen outside.
        right = {pixel(487, 240), pixel(488, 240), pixel(490, 240), pixel(491, 240)};
        bottom = {pixel(300, 255), pixel(300, 256), pixel(300, 258), pixel(300, 259)};
    });
    key("ENTER");
    zeb::win_get_integer(15, 1, "Enter new sampling_rate: ", 5);
    EXPECT_EQ(prompt, "Enter new sampling_rate: ");
    EXPECT_EQ(echo, "42 ");
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outline, 15);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(right, (std::vector<int>{1, 15, 15, 0}));
    EXPECT_EQ(bottom, (std::vector<int>{1, 15, 15, 0}));
}

// With far memory and the windows' reserve all taken, neither window can
// save the screen under it: each is cancelled at once (no key is read), and
// the screen is left as it was.
TEST_F(Entry, WithNoRoomForTheWindowTheEntryIsCancelled) {
    while (zeb::farcoreleft() > 0 && zeb::farmalloc(zeb::farcoreleft()) != nullptr) {}
    for (std::uint32_t size = 4096; size >= 16; size /= 2)
        while (zeb::farmalloc(size) != nullptr) {}
    std::vector<void*> taken;
    for (std::uint32_t size = 65534; size >= 16; size /= 2)
        while (void* p = zeb::win_image_alloc(size)) taken.push_back(p);
    key("ENTER");
    const std::vector<std::uint8_t> before = screen();
    char text[13] = "OLD";
    EXPECT_EQ(zeb::win_get_string(1, 15, "Enter filename : ", 12, text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(zeb::win_get_integer(15, 1, "Enter new sampling_rate: ", 5), 65535);
    EXPECT_FALSE(steps().finished()) << "no key was read";
    EXPECT_TRUE(screen() == before);
    for (void* p : taken) zeb::win_image_free(p);
}

// A window wider than the message that reports the lack of room: with the
// windows' reserve all taken and far memory cut into holes of 256 bytes, a
// row of the message's save-under (429 pixels, 235 bytes with its link) fits
// a hole, a row of the window's (593 pixels, 317 bytes) none.  The window is
// cancelled and the user told.
TEST_F(Entry, AWindowWithNoRoomWhereTheMessageHasSomeIsReported) {
    std::vector<void*> holes, taken;
    while (void* p = zeb::farmalloc(256)) holes.push_back(p);
    while (void* p = zeb::farmalloc(16)) taken.push_back(p);
    for (std::uint32_t size = 65534; size >= 16; size /= 2)
        while (void* p = zeb::win_image_alloc(size)) taken.push_back(p);
    ASSERT_GE(holes.size(), 2u * 65);
    for (std::size_t i = 0; i < holes.size(); i++) {
        if (i % 2 == 0)
            zeb::farfree(holes[i]);
        else
            taken.push_back(holes[i]);
    }
    const std::string message = "ERROR: Not enough memory to open the window";
    std::string shown;
    step([&] { shown = text_at(147, 221, 14, 43); });
    click(320, 240);
    char dir[25] = "OLD";
    EXPECT_EQ(zeb::win_get_string(1, 15, "Enter name of directory to move to : ", 24, dir), -1);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(shown, message);
    EXPECT_TRUE(steps().finished());
    for (void* p : taken) zeb::win_image_free(p);
}

TEST_F(Entry, StringWindow) {
    struct Case {
        std::vector<std::string> keys;
        int result;
        const char* text;
        const char* echo;
    };
    // "Enter filename : " with 12 characters: echo at (305, 235).
    const Case cases[] = {
        {{"ENTER"}, 0, "", ""},
        {{"A", "B", "C", "ESC"}, -1, "ABC", "ABC"},  // Escape keeps what was typed
        {{"S", ".", "V", "O", "C", "ENTER"}, 0, "S.VOC", "S.VOC"},
        // The thirteenth character is dropped without a sound.
        {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "ENTER"}, 0, "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {{"A", "B", "BACKSPACE", "C", "ENTER"}, 0, "AC", "AC"},
        {{"BACKSPACE", "BACKSPACE", "X", "ENTER"}, 0, "X", "X"},
        {{"A", "BACKSPACE", "ENTER"}, 0, "", ""},
        // An extended key's 0 is ignored and its scan code taken as a character.
        {{"UP", "F1", "ENTER"}, 0, "H;", "H;"},
        {{"TAB", "SPACE", "ENTER"}, 0, " ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        start();
        std::vector<std::uint8_t> before = screen();
        char text[13] = "OLD";
        std::string echo = "?";
        keys(c.keys, 305, 1, 16, &echo);
        watch_beeps();
        int result = zeb::win_get_string(1, 15, "Enter filename : ", 12, text);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(echo, c.echo);
        EXPECT_EQ(beeps_, 0);
        EXPECT_TRUE(screen() == before);
    }
}

}  // namespace
