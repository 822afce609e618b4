// The menu dialog: opening, highlighting and choosing with clicks, what the
// screen shows meanwhile, and that every pull-down leaves the screen as it
// found it.
#include "menu_fixture.h"

namespace {

using menu_test::MenuTest;

// press hands one click straight to the handler, without a wait. Choosing an entry takes three:
// the title opens the box, the first click on a row highlights it, the second chooses it. The
// result is command * 256 + entry, here 1 * 256 + 1 = 257.
TEST_F(MenuTest, FileOpensHighlightsLoadAndReturns257) {
    const auto before = screen();
    press(60, 5);
    EXPECT_EQ(zeb::gms_current_command, 1);
    EXPECT_EQ(zeb::gms_command_level, 1);
    ASSERT_NE(zeb::gms_save_screen, nullptr);
    // The span 38-90 by 0-13 inverted: dark grey with the title in white.
    for (int x : {38, 39, 47, 89, 90}) EXPECT_EQ(pixel(x, 1), zeb::DARKGRAY) << x;
    EXPECT_EQ(pixel(37, 1), zeb::LIGHTGRAY);
    EXPECT_EQ(pixel(91, 1), zeb::LIGHTGRAY);
    EXPECT_EQ(text_at(48, 4, zeb::WHITE, 4), "File");
    // The light grey box with six black entries.
    for (auto [x, y] : {std::pair{48, 14}, {162, 14}, {162, 105}, {48, 105}, {100, 100}, {160, 60}})
        EXPECT_EQ(pixel(x, y), zeb::LIGHTGRAY) << x << "," << y;
    // screen() holds 640 pixels to a row, hence y * 640 + x. These two points lie just right of
    // the box and just below it.
    EXPECT_EQ(pixel(163, 60), before[60 * 640 + 163]);
    EXPECT_EQ(pixel(100, 106), before[106 * 640 + 100]);
    const char* const entries[] = {"Load         ", "Save         ", "New          ",
                                   "Change Dir   ", "Change Device", "Quit         "};
    // Text starts two lines below the top of its row, so row 1 (18 to 30) is read at y 20.
    // Thirteen characters fit the longest entry, "Change Device"; shorter ones read back padded
    // with blanks.
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(text_at(53, zeb::gms_first(zeb::gms_sub_field_sep[r]) + 2, zeb::BLACK, 13), entries[r - 1]);

    press(100, 20);
    EXPECT_EQ(zeb::gms_current_subcommand, 1);
    EXPECT_EQ(zeb::gms_exit, 0);
    // Row 1 (18-30) across 48-162 inverted.
    EXPECT_EQ(pixel(48, 18), zeb::DARKGRAY);
    EXPECT_EQ(pixel(162, 30), zeb::DARKGRAY);
    EXPECT_EQ(pixel(100, 31), zeb::LIGHTGRAY);
    EXPECT_EQ(pixel(100, 17), zeb::LIGHTGRAY);
    EXPECT_EQ(text_at(53, 20, zeb::WHITE, 4), "Load");

    press(100, 20);
    EXPECT_EQ(zeb::gms_exit, 1);
    EXPECT_EQ(zeb::gms_current_command * 256 + zeb::gms_current_subcommand, 257);
    EXPECT_EQ(zeb::gms_save_screen, nullptr);
    EXPECT_EQ(screen(), before);
}

TEST_F(MenuTest, ClicksThatHitNothingChangeNothing) {
    press(60, 5);
    // With row 2 (31 to 43) already highlighted, a miss that cleared, moved or chose the row would
    // show in the checks below.
    press(100, 33);  // "Save" highlighted
    const auto open = screen();
    struct {
        int x, y;
        const char* what;
    } misses[] = {
        {60, 5, "the open title"},
        {38, 5, "the open title's left edge"},
        {90, 13, "the open title's right edge, bar's last line"},
        {130, 5, "between titles"},
        {490, 5, "between the last two titles"},
        {170, 50, "right of the box"},
        {47, 20, "left of the box"},
        {100, 14, "the box's top line"},
        {100, 17, "the margin above the first row"},
        {100, 96, "the margin below the last row"},
        {100, 105, "the box's bottom line"},
        {100, 300, "far below"},
    };
    for (const auto& m : misses) {
        press(m.x, m.y);
        EXPECT_EQ(zeb::gms_current_command, 1) << m.what;
        EXPECT_EQ(zeb::gms_current_subcommand, 2) << m.what;
        EXPECT_EQ(zeb::gms_exit, 0) << m.what;
        EXPECT_EQ(screen(), open) << m.what;
    }
    // The box's edges still count on the rows: x 48 and 162 inclusive.
    press(48, 18);
    EXPECT_EQ(zeb::gms_current_subcommand, 1);
    press(162, 95);
    EXPECT_EQ(zeb::gms_current_subcommand, 6);
}

TEST_F(MenuTest, LevelZeroIgnoresClicksBelowTheBar) {
    const auto before = screen();
    press(100, 20);
    press(60, 200);
    EXPECT_EQ(zeb::gms_command_level, 0);
    press(130, 5);  // on the bar between titles: opens nothing, but the level moves on
    EXPECT_EQ(zeb::gms_command_level, 1);
    EXPECT_EQ(zeb::gms_current_command, 0);
    press(100, 20);
    EXPECT_EQ(zeb::gms_current_subcommand, 0);
    EXPECT_EQ(screen(), before);
    press(60, 5);
    EXPECT_EQ(zeb::gms_current_command, 1);
}

TEST_F(MenuTest, AnotherTitleSwitchesPullDownsAndForgetsTheRow) {
    const auto before = screen();
    press(60, 5);
    press(100, 20);
    // File's first row is highlighted but not chosen here. Were the row carried over, the first
    // click on Edit's row 1 would find it already highlighted and choose Zoom at once.
    press(190, 5);
    EXPECT_EQ(zeb::gms_current_command, 2);
    EXPECT_EQ(zeb::gms_current_subcommand, 0);
    // File's box and highlight are gone; Edit's box (175-233 by 14-53) is there.
    for (auto [x, y] : {std::pair{60, 1}, {100, 20}, {100, 90}, {170, 60}})
        EXPECT_EQ(pixel(x, y), before[y * 640 + x]) << x << "," << y;
    EXPECT_EQ(pixel(200, 1), zeb::DARKGRAY);
    EXPECT_EQ(text_at(180, 20, zeb::BLACK, 4), "Zoom");
    // The first click on Edit's first row highlights it only.
    press(190, 20);
    EXPECT_EQ(zeb::gms_exit, 0);
    press(190, 20);
    EXPECT_EQ(zeb::gms_exit, 1);
    EXPECT_EQ(zeb::gms_current_command * 256 + zeb::gms_current_subcommand, 513);
    EXPECT_EQ(screen(), before);
}

TEST_F(MenuTest, EveryEntryChosenRestoresTheScreen) {
    const auto before = screen();
    const int title_x[] = {0, 60, 190, 320, 440, 560};
    for (int c = 1; c <= 5; ++c) {
        for (int r = 1; r <= zeb::sub_menu[c][0][0]; ++r) {
            SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(r));
            // A choice leaves its command, row and exit flag set, and press does not go through
            // gms_get_input, so the test clears them itself before the next entry.
            zeb::gms_current_command = zeb::gms_current_subcommand = zeb::gms_exit = 0;
            // Five lines into a 13-line row and 20 pixels in from the box's left edge falls inside
            // the row for each title: for Voice Processing's row 1, x 513 and y 23.
            int y = zeb::gms_first(zeb::gms_sub_field_sep[r]) + 5;
            int x = zeb::gms_sb[c].poly[0] + 20;
            press(title_x[c], 5);
            press(x, y);
            press(x, y);
            EXPECT_EQ(zeb::gms_exit, 1);
            EXPECT_EQ(zeb::gms_current_command * 256 + zeb::gms_current_subcommand, c * 256 + r);
            EXPECT_EQ(screen(), before);
        }
    }
}

TEST_F(MenuTest, GetInputWaitsForClicksWithTheCursorShown) {
    bool hidden_while_waiting = false;
    // Checked each time the program waits; |= keeps one hidden cursor from being overwritten by a
    // later good reading.
    steps_->on_idle = [&] { hidden_while_waiting |= !machine_->mouse()->cursor_shown(); };
    machine_->keyboard().push('a', 0x1E);  // keys stay for whoever reads them next
    right(60, 5);                          // the right button ends no wait
    click(60, 5);
    click(100, 20);
    click(100, 20);
    EXPECT_EQ(zeb::gms_get_input(), 257);
    // The right click uses up a step like the three left ones, so four steps are taken though
    // three clicks drive the menu.
    EXPECT_EQ(steps_->next, 4u);
    EXPECT_FALSE(hidden_while_waiting);
    EXPECT_FALSE(machine_->mouse()->cursor_shown());
    EXPECT_EQ(zeb::mou_pending, 0);
    EXPECT_TRUE(zeb::kbhit());

    // The next dialog starts closed but stays at level 1.
    click(190, 20);  // nothing open: ignored
    click(190, 5);
    click(190, 33);
    click(190, 33);
    EXPECT_EQ(zeb::gms_get_input(), 514);
}

TEST_F(MenuTest, ClickMadeWhileBusyEndsTheNextWaitAtTheLaterPosition) {
    // Pressed on "File" while the program was busy, then moved to "Edit":
    // the position is read when the click is taken.
    machine_->mouse()->host_move(60, 5);
    machine_->mouse()->host_button(0, true);
    machine_->mouse()->host_button(0, false);
    // Had the press position counted, File would open and the clicks at (190, 20) would miss its
    // box, which ends at x 162; 513 can only come from Edit.
    machine_->mouse()->host_move(190, 5);
    ASSERT_EQ(zeb::mou_pending, 1);
    click(190, 20);
    click(190, 20);
    EXPECT_EQ(zeb::gms_get_input(), 513);
}

TEST_F(MenuTest, OnlyRightClicksEndTheRunWithNothingOpen) {
    const auto before = screen();
    right(60, 5);
    right(100, 20);
    // Both right clicks are used up without ending the wait; with no steps left the input ends,
    // which gms_get_input reports by throwing QuitRequest.
    EXPECT_THROW(zeb::gms_get_input(), zeb::QuitRequest);
    EXPECT_EQ(zeb::gms_current_command, 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(MenuTest, ExhaustedFarMemoryStillOpensFromTheReserve) {
    const auto before = screen();
    // After this farmalloc cannot give even 16 bytes, so the room for the saved screen under the
    // box has to come from elsewhere.
    exhaust_far_heap();
    press(560, 5);
    ASSERT_EQ(zeb::gms_current_command, 5);
    // y 50 is in row 3 (44 to 56), so the result is 5 * 256 + 3 = 1283.
    press(600, 50);
    press(600, 50);
    EXPECT_EQ(zeb::gms_current_command * 256 + zeb::gms_current_subcommand, 1283);
    EXPECT_EQ(screen(), before);
}

TEST_F(MenuTest, NoRoomAtAllLeavesThePullDownClosed) {
    const auto before = screen();
    exhaust_far_heap();
    // win_image_alloc can still succeed with the far heap full, so its store is drained in 64-byte
    // pieces until it returns null; the pointers are kept to be freed below.
    std::vector<void*> taken;
    while (void* p = zeb::win_image_alloc(64)) taken.push_back(p);
    press(60, 5);
    EXPECT_EQ(zeb::gms_current_command, 0);
    EXPECT_EQ(zeb::gms_save_screen, nullptr);
    EXPECT_EQ(screen(), before);
    press(100, 20);  // below the bar with nothing open
    EXPECT_EQ(screen(), before);

    for (void* p : taken) zeb::win_image_free(p);
    // The far heap is still full; the freed pieces alone must make room for the saved screen
    // again.
    press(60, 5);
    EXPECT_EQ(zeb::gms_current_command, 1);
    press(100, 20);
    press(100, 20);
    EXPECT_EQ(zeb::gms_exit, 1);
    EXPECT_EQ(screen(), before);
}

TEST_F(MenuTest, NoMouseDriverEndsStartUpWithItsMessage) {
    config_.mouse = false;
    // SetUp has already built a machine with a mouse; the changed config_ takes effect only when
    // start builds another.
    start(false);
    testing::internal::CaptureStdout();
    try {
        zeb::init_menu();
        ADD_FAILURE() << "init_menu returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Cannot initialize mouse, please install mouse driver");
}

TEST_F(MenuTest, NoDisplayReportsTheGraphicsErrorAndExits) {
    start(false);
    // start makes a new Steps, so the display is turned off after it. The key is queued beforehand
    // for the prompt at the end.
    steps_->display = false;
    machine_->keyboard().push(' ', 0x39);
    testing::internal::CaptureStdout();
    try {
        zeb::init_menu();
        ADD_FAILURE() << "init_menu returned";
    } catch (const pc::ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
    }
    std::string out = testing::internal::GetCapturedStdout();
    const std::string first = "ERROR: Only VGA high resolution mode 640X480X16 supported.\n       Graphics error: ";
    EXPECT_EQ(out.substr(0, first.size()), first);
    const std::string last = "\nPress any key to exit:";
    // The graphics error text between the two fixed parts is not compared, only required to be
    // there.
    ASSERT_GT(out.size(), first.size() + last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    EXPECT_FALSE(machine_->keyboard().char_ready());  // the key was taken

    // With no key to come, the end of input ends it the same way.
    start(false);
    steps_->display = false;
    testing::internal::CaptureStdout();
    EXPECT_THROW(zeb::init_menu(), pc::ProgramExit);
    testing::internal::GetCapturedStdout();
}

}  // namespace
