// The message window: its geometry, its wait for one left click, and the
// screen and drawing state it leaves behind.
#include "menu_fixture.h"

namespace {

using menu_test::MenuTest;

class MessageTest : public MenuTest {
protected:
    // Shows the message; at the window's first wait `during` gets the screen
    // and `text_at_waits` the texts at (x, y) read in `colour`.
    void show(int textcolor, int fillcolor, const char* message) {
        steps_->on_idle = [this, textcolor] {
            if (steps_->waits == 1) {
                during = screen();
                cursor_during = machine_->mouse()->cursor_shown();
            }
            texts.push_back(text_at(text_x, text_y, textcolor, text_n));
        };
        zeb::win_send_message(textcolor, fillcolor, message);
    }
    int during_at(int x, int y) const { return during[static_cast<std::size_t>(y) * 640 + x]; }

    std::vector<std::uint8_t> during;
    bool cursor_during = false;
    int text_x = 0, text_y = 0, text_n = 1;
    std::vector<std::string> texts;  // one per wait
};

TEST_F(MessageTest, WorkedExampleSitsCentredAndLeavesNothingBehind) {
    zeb::setcolor(3);
    zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::NORM_WIDTH);
    zeb::setfillstyle(zeb::SOLID_FILL, 11);
    const auto before = screen();
    text_x = 199, text_y = 221, text_n = 30;
    click(600, 400);
    show(14, 4, "ERROR: No voice data in buffer");

    ASSERT_FALSE(during.empty());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "ERROR: No voice data in buffer");
    EXPECT_TRUE(cursor_during);
    EXPECT_FALSE(machine_->mouse()->cursor_shown());
    // The box (159, 209)-(479, 269), outlined 3 pixels thick in yellow on red.
    for (auto [x, y] : {std::pair{159, 209},
                        {479, 209},
                        {479, 269},
                        {159, 269},
                        {158, 240},
                        {160, 240},
                        {319, 208},
                        {319, 210},
                        {480, 240}})
        EXPECT_EQ(during_at(x, y), 14) << x << "," << y;
    EXPECT_EQ(during_at(162, 240), 4);
    EXPECT_EQ(during_at(476, 266), 4);
    // "[  OK  ]" at (287, 257): its first stroke of yellow lies in that cell.
    bool ok_drawn = false;
    for (int y = 257; y < 265; ++y)
        for (int x = 287; x < 295; ++x) ok_drawn |= during_at(x, y) == 14;
    EXPECT_TRUE(ok_drawn);

    // Outside the saved rectangle (157, 207)-(481, 271) nothing changed while
    // it was up; after the click everything is as before.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (x < 157 || x > 481 || y < 207 || y > 271) {
                ASSERT_EQ(during_at(x, y), before[y * 640 + x]) << x << "," << y;
            }
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(zeb::getcolor(), 3);
    zeb::linesettingstype line;
    zeb::getlinesettings(&line);
    EXPECT_EQ(line.linestyle, zeb::SOLID_LINE);
    EXPECT_EQ(line.thickness, zeb::NORM_WIDTH);
    zeb::fillsettingstype fill;
    zeb::getfillsettings(&fill);
    EXPECT_EQ(fill.pattern, zeb::SOLID_FILL);
    EXPECT_EQ(fill.color, 11);
    EXPECT_EQ(zeb::mou_pending, 0);
}

TEST_F(MessageTest, WidthFollowsTheLongerLine) {
    struct {
        std::string message;
        int x0, x1;  // the box's left and right edges; y is 209-269 for all
    } cases[] = {
        {"", 247, 391},  // the "[  OK  ]" line's 144 pixels
        {"Hi", 247, 391},
        {std::string(8, 'M'), 247, 391},  // 144 both
        {std::string(9, 'M'), 243, 395},  // 152
        {std::string(69, 'M'), 3, 635},   // the widest that stays on the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        const auto before = screen();
        text_x = c.x0 + (c.x1 - c.x0) / 2 - (static_cast<int>(c.message.size()) * 8 + 80) / 2 + 40;
        text_y = 221;
        text_n = static_cast<int>(c.message.size());
        texts.clear();
        steps_->waits = 0;
        click(5, 5);
        show(15, 1, c.message.c_str());
        EXPECT_EQ(during_at(c.x0, 209), 15);
        EXPECT_EQ(during_at(c.x1, 269), 15);
        EXPECT_EQ(during_at(c.x0 + 3, 240), 1);
        EXPECT_EQ(during_at(c.x1 + 2, 240), before[240 * 640 + c.x1 + 2]) << "beyond the outline";
        if (!c.message.empty()) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
        }
        EXPECT_EQ(screen(), before);
    }
}

TEST_F(MessageTest, MessageWiderThanTheScreenIsClippedAndRestored) {
    const auto before = screen();
    click(5, 5);
    show(14, 4, std::string(100, 'W').c_str());
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during_at(0, 240), 4);  // the box runs off both edges
    EXPECT_EQ(during_at(639, 240), 4);
    EXPECT_EQ(during_at(320, 209), 14);
    EXPECT_EQ(screen(), before);
}

TEST_F(MessageTest, OnlyALeftClickClosesIt) {
    const auto before = screen();
    right(320, 240);
    right(5, 5);
    click(5, 5);
    show(14, 4, "ERROR: Test");
    EXPECT_EQ(steps_->waits, 3);
    EXPECT_EQ(screen(), before);
}

TEST_F(MessageTest, ClickPendingBeforeItOpensClosesItAtOnce) {
    const auto before = screen();
    machine_->mouse()->host_button(0, true);
    machine_->mouse()->host_button(0, false);
    ASSERT_EQ(zeb::mou_pending, 1);
    show(14, 4, "ERROR: Test");
    EXPECT_EQ(steps_->waits, 0);
    EXPECT_EQ(zeb::mou_pending, 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(MessageTest, ShownAndRestoredWithFarMemoryExhausted) {
    const auto before = screen();
    exhaust_far_heap();
    for (int i = 0; i < 2; ++i) {  // the reserve is given back each time
        steps_->waits = 0;
        click(5, 5);
        show(14, 4, std::string(69, 'E').c_str());
        ASSERT_FALSE(during.empty());
        EXPECT_EQ(during_at(3, 209), 14);
        EXPECT_EQ(during_at(320, 240), 4);
        EXPECT_EQ(screen(), before);
    }
}

TEST_F(MessageTest, MouseHandlerTakesTheClickAndPacksThePosition) {
    machine_->mouse()->host_move(300, 200);
    zeb::mou_pending = 1;
    EXPECT_EQ(zeb::win_mouse_handler(), 300L * 65536 + 200);
    EXPECT_EQ(zeb::mou_pending, 0);
}

}  // namespace
