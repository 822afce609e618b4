// The menu model and its layout: the program's menu as laid out with the 8 by
// 8 font, and menus at the edges of the layout rules.
#include "menu_fixture.h"

namespace {

using menu_test::MenuTest;
using zeb::gms_first;
using zeb::gms_second;

TEST_F(MenuTest, ProgramMenuLayout) {
    EXPECT_EQ(zeb::top_menu[0][0], 5);
    EXPECT_EQ(zeb::gms_level_separator, 13);
    const int bar[8] = {0, 0, 639, 0, 639, 13, 0, 13};
    EXPECT_TRUE(std::equal(bar, bar + 8, zeb::gms_tb.poly));

    struct {
        const char* title;
        int entries, text_x, left, right, x1, y1, x2, y2;
    } titles[] = {
        {"File", 6, 48, 38, 90, 48, 14, 162, 105},
        {"Edit", 2, 175, 165, 217, 175, 14, 233, 53},
        {"Play", 2, 302, 292, 344, 302, 14, 424, 53},
        {"Record", 2, 421, 411, 479, 421, 14, 551, 53},
        {"Voice Processing", 4, 508, 498, 646, 493, 14, 639, 79},  // moved left by 15
    };
    for (int c = 1; c <= 5; ++c) {
        const auto& t = titles[c - 1];
        SCOPED_TRACE(t.title);
        EXPECT_STREQ(zeb::top_menu[c], t.title);
        EXPECT_EQ(zeb::sub_menu[c][0][0], t.entries);
        EXPECT_EQ(gms_first(zeb::gms_tb.loc[c]), t.text_x);
        EXPECT_EQ(gms_second(zeb::gms_tb.loc[c]), 4);
        EXPECT_EQ(gms_first(zeb::gms_top_field_sep[c]), t.left);
        EXPECT_EQ(gms_second(zeb::gms_top_field_sep[c]), t.right);
        const int box[8] = {t.x1, t.y1, t.x2, t.y1, t.x2, t.y2, t.x1, t.y2};
        EXPECT_TRUE(std::equal(box, box + 8, zeb::gms_sb[c].poly));
    }
    // Slot 0 and the unused titles stay empty.
    EXPECT_EQ(zeb::gms_tb.loc[0], 0);
    EXPECT_EQ(zeb::gms_top_field_sep[0], 0);
    EXPECT_EQ(zeb::gms_top_field_sep[6], 0);

    const int rows[9][2] = {{0, 0}, {18, 30}, {31, 43}, {44, 56}, {57, 69}, {70, 82}, {83, 95}, {96, 108}, {109, 121}};
    for (int r = 0; r <= 8; ++r) {
        EXPECT_EQ(gms_first(zeb::gms_sub_field_sep[r]), rows[r][0]) << "row " << r;
        EXPECT_EQ(gms_second(zeb::gms_sub_field_sep[r]), rows[r][1]) << "row " << r;
    }
    const char* const file_entries[] = {"Load", "Save", "New", "Change Dir", "Change Device", "Quit"};
    for (int r = 1; r <= 6; ++r) EXPECT_STREQ(zeb::sub_menu[1][r], file_entries[r - 1]);
    EXPECT_STREQ(zeb::sub_menu[4][1], "Set Record Rate");
    EXPECT_STREQ(zeb::sub_menu[5][4], "Reverse Voice");
}

// Installs a menu of its own: each title with its entries.
void install(const std::vector<std::pair<const char*, std::vector<const char*>>>& menu) {
    for (const auto& title : menu) zeb::gms_install_top_menu(title.first);
    zeb::gms_install_top_menu("");
    for (const auto& title : menu) {
        for (const char* entry : title.second) zeb::gms_install_sub_menu(entry);
        zeb::gms_install_sub_menu("");
    }
    zeb::gms_install_done();
}

TEST_F(MenuTest, TitleWithoutEntriesOpensEmptyAndChoosesNothing) {
    program_globals::reset();
    install({{"A", {}}, {"B", {"ABCDEFGHIJKLMNOPQRS"}}});
    // quadrant 319: "A" at 156; its box is one line high with no rows.
    EXPECT_EQ(zeb::sub_menu[1][0][0], 0);
    const int empty_box[8] = {156, 14, 166, 14, 166, 27, 156, 27};
    EXPECT_TRUE(std::equal(empty_box, empty_box + 8, zeb::gms_sb[1].poly));
    // "B" at 475 with a box 162 wide fits (637 <= 639) and keeps its x.
    EXPECT_EQ(zeb::gms_sb[2].poly[0], 475);
    EXPECT_EQ(zeb::gms_sb[2].poly[2], 637);
    // The last title's count comes from its closing empty entry.
    EXPECT_EQ(zeb::sub_menu[2][0][0], 1);

    zeb::gms_start_menu();
    press(160, 5);
    ASSERT_EQ(zeb::gms_current_command, 1);
    auto open = screen();
    for (int y : {14, 18, 20, 27, 30}) {
        press(160, y);
        EXPECT_EQ(zeb::gms_current_subcommand, 0);
        EXPECT_EQ(zeb::gms_exit, 0);
    }
    EXPECT_EQ(screen(), open);
}

TEST_F(MenuTest, OverlappingSpansGoToTheHigherTitle) {
    program_globals::reset();
    // quadrant 159: spans 66-94, 153-325, 312-484, 543-571.
    install({{"A", {"a"}}, {"ABCDEFGHIJKLMNOPQRS", {"b"}}, {"TUVWXYZABCDEFGHIJKL", {"c"}}, {"B", {"d"}}});
    ASSERT_EQ(gms_second(zeb::gms_top_field_sep[2]), 325);
    ASSERT_EQ(gms_first(zeb::gms_top_field_sep[3]), 312);
    zeb::gms_start_menu();

    struct {
        int x;
        int expected;  // from nothing open
    } hits[] = {
        {66, 0},  {67, 1},  {93, 1},  {94, 0},  // spans are strict on both sides
        {312, 2}, {313, 3}, {324, 3}, {325, 3}, {326, 3}, {484, 0}, {570, 4},
    };
    for (const auto& h : hits) {
        zeb::gms_current_command = 0;
        zeb::gms_last_mouse_location = zeb::gms_pack(h.x, 5);
        EXPECT_EQ(zeb::gms_get_top_command(), h.expected) << "x " << h.x;
    }

    // A click inside the open title's own span (inclusive) keeps it open,
    // even where a higher title's span overlaps it.
    press(200, 5);
    ASSERT_EQ(zeb::gms_current_command, 2);
    press(320, 5);
    EXPECT_EQ(zeb::gms_current_command, 2);
    press(80, 5);
    ASSERT_EQ(zeb::gms_current_command, 1);
    press(320, 5);
    EXPECT_EQ(zeb::gms_current_command, 3);
    // Both edges of the open title's span keep it open, where the other
    // title's span holds them.
    press(312, 5);
    EXPECT_EQ(zeb::gms_current_command, 3);
    press(200, 5);
    ASSERT_EQ(zeb::gms_current_command, 2);
    press(325, 5);
    EXPECT_EQ(zeb::gms_current_command, 2);
}

}  // namespace
