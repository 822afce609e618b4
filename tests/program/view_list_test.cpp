// The list selection window: layout, clicks and results, and lists too long
// for one window.
#include <cstdio>

#include "window/frame.h"

#include "view_fixture.h"

namespace {

using view_test::ViewTest;

class List : public ViewTest {
protected:
    void TearDown() override {
        free_list();
        ViewTest::TearDown();
    }
    zeb::NODE* make_list(const std::vector<std::string>& texts) {
        free_list();
        nodes_.resize(texts.size());
        for (std::size_t i = 0; i < texts.size(); i++) {
            std::snprintf(nodes_[i].text, sizeof nodes_[i].text, "%s", texts[i].c_str());
            nodes_[i].child = i + 1 < texts.size() ? &nodes_[i + 1] : nullptr;
        }
        return nodes_.data();
    }
    void free_list() { nodes_.clear(); }
    std::vector<zeb::NODE> nodes_;
};

// The worked example: A.VOC, B.VOC and "..\" under "Load File".  List area
// (278, 215)-(360, 275), title bar (278, 203)-(360, 215), options bar
// (278, 275)-(360, 287); items at x 286, y 221, 233, 245.
TEST_F(List, WorkedExampleLayout) {
    zeb::NODE* list = make_list({"A.VOC", "B.VOC", "..\\"});
    std::string title, cancel, first, second, parent;
    int grey = -1, frame = -1, highlight_bg = -1, outside = -1, cursor = -2;
    step([&] {
        title = text_at(283, 205, 15, 9);
        cancel = text_at(287, 277, 15, 8);
        first = text_at(286, 221, 15, 5);  // highlighted: black text turns white
        second = text_at(286, 233, 0, 5);
        parent = text_at(286, 245, 0, 3);
        grey = pixel(340, 250);
        frame = pixel(278, 250);
        highlight_bg = pixel(333, 225);  // inside the first highlight (278, 218)-(334, 230)
        outside = pixel(275, 250);
        cursor = m().mouse()->cursor_shown();
    });
    click(290, 222);
    std::vector<std::uint8_t> before = screen();
    zeb::setcolor(12);
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), 0);
    EXPECT_EQ(title, "Load File");
    EXPECT_EQ(cancel, "[Cancel]");
    EXPECT_EQ(first, "A.VOC");
    EXPECT_EQ(second, "B.VOC");
    EXPECT_EQ(parent, "..\\");
    EXPECT_EQ(grey, 7);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(highlight_bg, 8);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(cursor, 1);
    EXPECT_FALSE(m().mouse()->cursor_shown());
    EXPECT_EQ(zeb::getcolor(), 12);
    EXPECT_TRUE(screen() == before);
}

// Over a screen of another colour the title bar and the "[Cancel]" bar are
// black and the list area light grey, edge to edge.
TEST_F(List, TheBarsAndTheListAreaAreFilledOverTheScreen) {
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) zeb::putpixel(x, y, zeb::BLUE);
    zeb::NODE* list = make_list({"A.VOC", "B.VOC", "..\\"});
    std::vector<int> title, options, area;
    step([&] {
        title = {pixel(280, 204), pixel(358, 213)};
        options = {pixel(280, 285), pixel(358, 277)};
        area = {pixel(281, 217), pixel(357, 272)};
    });
    click(280, 281);
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), -1);
    EXPECT_EQ(title, (std::vector<int>{0, 0}));
    EXPECT_EQ(options, (std::vector<int>{0, 0}));
    EXPECT_EQ(area, (std::vector<int>{7, 7}));
}

TEST_F(List, Clicks) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> clicks;
        int result;
    };
    const Case cases[] = {
        {"a click on the highlighted first item", {{290, 222}}, 0},
        {"first click moves the highlight, second chooses", {{300, 235}, {300, 235}}, 1},
        {"highlight moved twice", {{300, 235}, {300, 247}, {300, 247}}, 2},
        {"empty cell after the last item", {{300, 259}, {290, 222}}, 0},
        {"strip below the grid", {{300, 272}, {290, 222}}, 0},
        {"title bar and outside", {{300, 207}, {10, 10}, {600, 400}, {290, 222}}, 0},
        {"cancel, left part of the bar", {{280, 281}}, -1},
        {"cancel, right part", {{358, 286}}, -1},
        {"cancel after moving the highlight", {{300, 235}, {320, 280}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        zeb::NODE* list = make_list({"A.VOC", "B.VOC", "..\\"});
        for (auto [x, y] : c.clicks) click(x, y);
        EXPECT_EQ(zeb::win_select_list(list, "Load File"), c.result);
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(zeb::mou_pending, 0);
    }
}

TEST_F(List, HighlightFollowsTheClickedCell) {
    zeb::NODE* list = make_list({"A.VOC", "B.VOC", "..\\"});
    std::string first, second;
    click(300, 235);
    step([&] {
        first = text_at(286, 221, 0, 5);  // back to black on grey
        second = text_at(286, 233, 15, 5);
    });
    click(290, 222);
    click(290, 222);
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), 0);
    EXPECT_EQ(first, "A.VOC");
    EXPECT_EQ(second, "B.VOC");
}

// The widest entry a node holds (31 characters): cells 264 pixels wide, more
// than the low byte of the highlight's width; 22 rows (multiple 22) of one
// column, x0 180, y0 107.  The highlight covers (180, 110)-(444, 122), its
// first pixels too.
TEST_F(List, TheHighlightOfTheWidestEntryCoversItsCell) {
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    zeb::NODE* list = make_list({name});
    std::string lit;
    int corner = -1, next = -1, left = -1, right = -1, beyond = -1, top = -1, bottom = -1, below = -1;
    step([&] {
        lit = text_at(188, 113, 15, 31);
        corner = pixel(180, 110);  // on the black frame: white where lit
        next = pixel(181, 110);
        left = pixel(182, 116);
        right = pixel(444, 116);
        beyond = pixel(446, 116);
        top = pixel(300, 110);
        bottom = pixel(300, 122);
        below = pixel(300, 124);
    });
    click(300, 116);
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), 0);
    EXPECT_EQ(lit, name);
    EXPECT_EQ(corner, 15);
    EXPECT_EQ(next, 15);
    EXPECT_EQ(left, 8);
    EXPECT_EQ(right, 8);
    EXPECT_EQ(beyond, 7);
    EXPECT_EQ(top, 8);
    EXPECT_EQ(bottom, 8);
    EXPECT_EQ(below, 7);
}

// 520 names of one character (cells 24 by 12, multiple 2) would make a grid
// of 17 by 34 cells: low enough for the screen but 646 pixels wide, so the
// list is shown in pages, its window (190, 121)-(446, 367) on the screen.
TEST_F(List, AGridWiderThanTheScreenIsPagedEvenWhereItsHeightFits) {
    zeb::NODE* list = make_list(std::vector<std::string>(520, "A"));
    int outside_left = -1, outside_right = -1, grey_at_right = 0;
    step([&] {
        for (int y = 140; y < 340; y++) grey_at_right += pixel(443, y) == 7;
        outside_left = pixel(0, 240);
        outside_right = pixel(639, 240);
    });
    click(320, 362);  // [Cancel]
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), -1);
    EXPECT_EQ(outside_left, 0);
    EXPECT_EQ(outside_right, 0);
    EXPECT_GT(grey_at_right, 150) << "cells as wide as \"<< more\" reach x 443";
}

TEST_F(List, WidthCoversTitleAndCancel) {
    // One short item: the window is as wide as the title plus 10, or as
    // "[Cancel]" (64 pixels) plus 10 under a shorter title.  One cell high
    // grid (a = 1, multiple 2, down 2), y0 = 239 - 12 = 227.
    struct Case {
        const char* title;
        int x0, right;
    } cases[] = {
        {"A rather long title here", 218, 420},  // 24 characters, 192 pixels: width 202, x0 = 319 - 101
        {"T", 282, 356},                         // width 74, x0 = 319 - 37
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        start();
        zeb::NODE* list = make_list({"X"});
        int left_frame = -1, right_frame = -1;
        std::vector<int> row;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) zeb::putpixel(x, y, zeb::BLUE);
        step([&] {
            left_frame = pixel(c.x0, 255);
            right_frame = pixel(c.right, 255);
            for (int x = c.x0 - 4; x <= c.x0 + 4; x++) row.push_back(pixel(x, 255));
            for (int x = c.right - 4; x <= c.right + 4; x++) row.push_back(pixel(x, 255));
        });
        click(c.x0 + 12, 230);
        EXPECT_EQ(zeb::win_select_list(list, c.title), 0);
        EXPECT_EQ(left_frame, 0);
        EXPECT_EQ(right_frame, 0);
        // Across the row: the screen (blue), the frame's three pixels about
        // each edge, the list area (light grey), not one pixel more or less.
        EXPECT_EQ(row, (std::vector<int>{1, 1, 1, 0, 0, 0, 7, 7, 7, 7, 7, 7, 0, 0, 0, 1, 1, 1}));
    }
}

// 41 names of 10 characters (cells 96 by 12, multiple 8) are one grid of 3
// by 24 cells: width 330, height 288, x0 154, y0 95; the list area reaches
// y 395, the title bar spans y 83 to 95 and the [Cancel] bar 395 to 407.
// Column i, row j is written at (162 + 96 i, 101 + 12 j).
class Grid41 : public List {
protected:
    zeb::NODE* make_41() {
        std::vector<std::string> texts;
        for (int i = 0; i < 41; i++) texts.push_back(name(i));
        return make_list(texts);
    }
    static std::string name(int k) {
        char text[16];
        std::snprintf(text, sizeof text, "NAME%02d.VOC", k);
        return text;
    }
    static int cell_x(int k) { return 162 + (k / 24) * 96; }
    static int cell_y(int k) { return 101 + (k % 24) * 12; }
};

TEST_F(Grid41, OneGridAsTheLayoutGivesItAndItsLastItemChosen) {
    zeb::NODE* list = make_41();
    std::vector<std::string> shown(48);
    std::string title, cancel, last_lit, first_unlit;
    int left_frame = -1, right_frame = -1, top_frame = -1, bottom_frame = -1, margin = -1, outside = -1;
    int lit_corner = -1, lit_beyond = -1;
    step([&] {
        for (int k = 0; k < 48; k++) shown[k] = text_at(cell_x(k), cell_y(k), k == 0 ? 15 : 0, 10);
        title = text_at(283, 85, 15, 9);
        cancel = text_at(287, 397, 15, 8);
        left_frame = pixel(154, 250);
        right_frame = pixel(484, 250);
        top_frame = pixel(300, 95);
        bottom_frame = pixel(300, 395);
        margin = pixel(480, 250);  // right of the third column
        outside = pixel(487, 250);
    });
    // The last item, at the top-left pixel of its text, then at the
    // bottom-right one: the first click moves the highlight, the second
    // chooses it.
    click(258, 293);
    step([&] {
        last_lit = text_at(258, 293, 15, 10);
        first_unlit = text_at(162, 101, 0, 10);
        lit_corner = pixel(346, 302);  // the highlight: (250, 290)-(346, 302)
        lit_beyond = pixel(347, 302);
    });
    click(337, 300);
    const std::vector<std::uint8_t> before = screen();
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), 40);
    EXPECT_TRUE(steps().finished());
    for (int k = 0; k < 41; k++) EXPECT_EQ(shown[k], name(k)) << k;
    for (int k = 41; k < 48; k++) EXPECT_EQ(shown[k], std::string(10, ' ')) << "no page cells: " << k;
    EXPECT_EQ(title, "Load File");
    EXPECT_EQ(cancel, "[Cancel]");
    EXPECT_EQ(left_frame, 0);
    EXPECT_EQ(right_frame, 0);
    EXPECT_EQ(top_frame, 0);
    EXPECT_EQ(bottom_frame, 0);
    EXPECT_EQ(margin, 7);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(last_lit, "NAME40.VOC");
    EXPECT_EQ(first_unlit, "NAME00.VOC");
    EXPECT_EQ(lit_corner, 8);
    EXPECT_EQ(lit_beyond, 7);
    EXPECT_TRUE(screen() == before);
}

TEST_F(Grid41, EveryItemIsChosenWhereItIsDrawn) {
    // Each item by the top-left and the bottom-right pixel of its text (the
    // first item, highlighted from the start, by one click).
    for (int k = 0; k < 41; k++) {
        SCOPED_TRACE(k);
        start();
        zeb::NODE* list = make_41();
        if (k != 0) click(cell_x(k), cell_y(k));
        click(cell_x(k) + 79, cell_y(k) + 7);
        EXPECT_EQ(zeb::win_select_list(list, "Load File"), k);
        EXPECT_TRUE(steps().finished());
    }
}

// Names of 5 characters (cells 56 by 12, multiple 4): 323 make the largest
// window the screen holds, 9 by 36 cells at x0 4, y0 23, 630 by 432 pixels;
// with far memory all taken its save-unders (more than 150 KB at four bits
// a pixel) still come from the windows' reserve.
TEST_F(List, TheLargestGridOpensWithFarMemoryExhausted) {
    std::vector<std::string> texts;
    for (int i = 0; i < 323; i++) {
        char text[8];
        std::snprintf(text, sizeof text, "N%04d", i);
        texts.push_back(text);
    }
    zeb::NODE* list = make_list(texts);
    for (int x = 0; x < 640; x++)
        for (int y = 0; y < 480; y++) zeb::putpixel(x, y, (x / 7 + y / 5) % 16);
    std::vector<void*> taken;
    for (std::uint32_t size = 65536; size >= 16;) {
        void* p = zeb::farmalloc(size);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    ASSERT_EQ(zeb::farmalloc(16), nullptr);
    // Item 322: column 8, row 34.
    const int x = 4 + 8 + 8 * 56, y = 23 + 6 + 34 * 12;
    std::string first, last, title, error;
    step([&] {
        first = text_at(12, 29, 15, 5);
        last = text_at(x, y, 0, 5);
        title = text_at(4 + 315 - 36, 11 + 2, 15, 9);
    });
    click(x, y);
    click(x + 39, y + 7);
    const std::vector<std::uint8_t> before = screen();
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), 322);
    EXPECT_TRUE(steps().finished());
    EXPECT_EQ(first, "N0000");
    EXPECT_EQ(last, "N0322");
    EXPECT_EQ(title, "Load File");
    EXPECT_TRUE(screen() == before);
    for (void* p : taken) zeb::farfree(p);
}

// A save-under past 64 KB is kept in strips and comes back pixel for pixel;
// when nothing has room for it, nothing is taken and the screen stays.
TEST_F(ViewTest, SaveUnderOfTheWholeScreenComesBackFromStrips) {
    for (int x = 0; x < 640; x++)
        for (int y = 0; y < 480; y++) zeb::putpixel(x, y, (x * 3 + y) % 16);
    const std::vector<std::uint8_t> before = screen();
    void* saved = zeb::win_save_under(-2, -2, 641, 481);
    ASSERT_NE(saved, nullptr);
    zeb::setviewport(0, 0, 639, 479, 1);
    zeb::clearviewport();
    zeb::win_restore_under(saved, -2, -2);
    EXPECT_TRUE(screen() == before);

    // Far memory and the reserve taken: no save-under; given back, one fits.
    std::vector<void*> taken;
    for (std::uint32_t size = 65536; size >= 16;) {
        void* p = zeb::win_image_alloc(size);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    EXPECT_EQ(zeb::win_save_under(0, 0, 639, 479), nullptr);
    EXPECT_TRUE(screen() == before);
    for (void* p : taken) zeb::win_image_free(p);
    saved = zeb::win_save_under(0, 0, 639, 479);
    ASSERT_NE(saved, nullptr);
    zeb::win_restore_under(saved, 0, 0);
    EXPECT_TRUE(screen() == before);
}

// Only the screen's part of a rectangle is saved: one reaching past every
// edge takes the far memory of the whole screen's save-under, not more.
TEST_F(ViewTest, ASaveUnderPastTheEdgesTakesOnlyTheScreensPart) {
    const std::uint32_t free_before = zeb::farcoreleft();
    void* whole = zeb::win_save_under(0, 0, 639, 479);
    ASSERT_NE(whole, nullptr);
    const std::uint32_t whole_takes = free_before - zeb::farcoreleft();
    zeb::win_restore_under(whole, 0, 0);
    ASSERT_EQ(zeb::farcoreleft(), free_before);
    struct Case {
        int left, top, right, bottom;
    };
    for (const Case c : {Case{-40, 0, 639, 479}, Case{0, -40, 639, 479}, Case{0, 0, 700, 479}, Case{0, 0, 639, 530}}) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "-" + std::to_string(c.right) + "," +
                     std::to_string(c.bottom));
        void* saved = zeb::win_save_under(c.left, c.top, c.right, c.bottom);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(free_before - zeb::farcoreleft(), whole_takes);
        zeb::win_restore_under(saved, c.left, c.top);
        EXPECT_EQ(zeb::farcoreleft(), free_before);
    }
}

// The reserve holds at most 64 images at once, from its first byte on.
TEST_F(ViewTest, TheReserveHoldsSixtyFourImages) {
    while (zeb::farcoreleft() > 0 && zeb::farmalloc(zeb::farcoreleft()) != nullptr) {}
    for (std::uint32_t size = 4096; size >= 16; size /= 2)
        while (zeb::farmalloc(size) != nullptr) {}
    std::vector<unsigned char*> images;
    for (int i = 0; i < 64; i++) {
        auto* p = static_cast<unsigned char*>(zeb::win_image_alloc(16));
        ASSERT_NE(p, nullptr) << i;
        if (i > 0) {
            EXPECT_EQ(p, images.back() + 16) << i;
        }
        images.push_back(p);
    }
    EXPECT_EQ(zeb::win_image_alloc(16), nullptr);
    for (unsigned char* p : images) zeb::win_image_free(p);
    unsigned char* again = static_cast<unsigned char*>(zeb::win_image_alloc(16));
    EXPECT_EQ(again, images.front()) << "all 64 were given back";
    zeb::win_image_free(again);
}

// With far memory taken, image blocks come from the reserve, first fit: a
// freed gap of exactly the size asked for is used again, one a byte too
// small is passed over.  A save-under that runs out of room part way gives
// back the strips it had taken, so that the whole reserve is there again.
TEST_F(ViewTest, TheReserveIsSharedFirstFitAndAFailedSaveUnderGivesItBack) {
    while (zeb::farcoreleft() > 0 && zeb::farmalloc(zeb::farcoreleft()) != nullptr) {}
    for (std::uint32_t size = 4096; size >= 16; size /= 2)
        while (zeb::farmalloc(size) != nullptr) {}
    ASSERT_EQ(zeb::farmalloc(16), nullptr);

    auto* a = static_cast<unsigned char*>(zeb::win_image_alloc(1600));
    auto* b = static_cast<unsigned char*>(zeb::win_image_alloc(1600));
    auto* c = static_cast<unsigned char*>(zeb::win_image_alloc(1600));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(b, a + 1600);
    ASSERT_EQ(c, b + 1600);
    zeb::win_image_free(b);
    void* wider = zeb::win_image_alloc(1601);  // 1616 with its rounding: not in the gap
    EXPECT_EQ(wider, c + 1600);
    void* same = zeb::win_image_alloc(1600);
    EXPECT_EQ(same, b);
    for (void* p : {static_cast<void*>(a), same, static_cast<void*>(c), wider}) zeb::win_image_free(p);

    for (int x = 0; x < 640; x++)
        for (int y = 0; y < 480; y++) zeb::putpixel(x, y, (x + y * 5) % 16);
    const std::vector<std::uint8_t> before = screen();
    // About 76 KB of the reserve left: a strip or more fit, the whole screen not.
    void* most = zeb::win_image_alloc(100 * 1024);
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(zeb::win_save_under(0, 0, 639, 479), nullptr);
    zeb::win_image_free(most);
    void* saved = zeb::win_save_under(0, 0, 639, 479);
    ASSERT_NE(saved, nullptr) << "the failed save-under's strips were given back";
    zeb::setviewport(0, 0, 639, 479, 1);
    zeb::clearviewport();
    zeb::win_restore_under(saved, 0, 0);
    EXPECT_TRUE(screen() == before);
}

// With far memory all taken and too little of the windows' reserve left for
// the list area's save-under, the list counts as cancelled and gives back
// what it took: the highlight's image too, so the reserve's largest block is
// as large as before.
TEST_F(List, AListWithoutRoomForItsImagesGivesBackWhatItTook) {
    while (zeb::farcoreleft() > 0 && zeb::farmalloc(zeb::farcoreleft()) != nullptr) {}
    for (std::uint32_t size = 4096; size >= 16; size /= 2)
        while (zeb::farmalloc(size) != nullptr) {}
    ASSERT_EQ(zeb::farmalloc(16), nullptr);
    auto largest = [] {
        std::uint32_t lo = 0, hi = 1u << 20;  // the reserve's largest free block, to 16 bytes
        while (hi - lo > 16) {
            const std::uint32_t mid = (lo + hi) / 2;
            void* p = zeb::win_image_alloc(mid);
            if (p != nullptr) {
                zeb::win_image_free(p);
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    const std::uint32_t before = largest();
    ASSERT_GT(before, 2048u);
    // 1 KB left: room for the highlight (a cell of 56 by 12), not for the
    // list area (about 90 by 70).
    void* most = zeb::win_image_alloc(before - 1024);
    ASSERT_NE(most, nullptr);
    zeb::NODE* list = make_list({"A.VOC", "B.VOC", "..\\"});
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), -1);
    zeb::win_image_free(most);
    EXPECT_EQ(largest(), before);
}

// A list too long for one window is shown in pages.  Names of 8 characters
// give cells 80 by 12 (multiple 6); the largest grid whose screen image the
// graphics library can save is 2 by 12 (x0 225, y0 167), of which 22 cells
// hold entries and the last two turn the pages.
class LongList : public List {
protected:
    zeb::NODE* make_numbered(int n) {
        std::vector<std::string> texts;
        for (int i = 0; i < n; i++) {
            char name[24];
            std::snprintf(name, sizeof name, "F%03d.VOC", i);
            texts.push_back(name);
        }
        return make_list(texts);
    }
    static int cell_x(int k) { return 225 + 8 + (k / 12) * 80; }
    static int cell_y(int k) { return 167 + 6 + (k % 12) * 12; }
    void click_cell(int k) { click(cell_x(k) + 4, cell_y(k) + 4); }
    std::string cell_text(int k, int colour) const { return text_at(cell_x(k), cell_y(k), colour, 8); }
};

TEST_F(LongList, EveryEntryCanBeReached) {
    struct Case {
        const char* what;
        std::vector<int> cells;  // cells clicked, in order
        int result;
    };
    // 300 entries: pages 0 to 13, the last holding 286 to 299.
    const Case cases[] = {
        {"first page", {10, 10}, 10},
        {"last entry of the first page", {21, 21}, 21},
        {"next page, its first entry", {23, 0}, 22},
        {"two pages on", {23, 23, 5, 5}, 49},
        {"back from the first page leads to the last", {22, 13, 13}, 299},
        {"on from the last page leads to the first", {22, 15, 0}, 0},
        {"an empty cell of the last page", {22, 20, 0}, 286},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        zeb::NODE* list = make_numbered(300);
        for (int k : c.cells) click_cell(k);
        EXPECT_EQ(zeb::win_select_list(list, "Load File"), c.result);
        EXPECT_TRUE(steps().finished());
    }
}

TEST_F(LongList, PagesShowTheirEntriesAndTheScreenComesBack) {
    zeb::NODE* list = make_numbered(300);
    std::string first_page_last, more, back, last_first, last_last, last_more, title, cancel;
    step([&] {
        first_page_last = cell_text(21, 0);
        back = cell_text(22, 0);
        more = cell_text(23, 0);
        title = text_at(283, 157, 15, 9);
        cancel = text_at(287, 325, 15, 8);
    });
    click_cell(22);
    step([&] {
        last_first = cell_text(0, 15);  // highlighted
        last_last = cell_text(13, 0);
        last_more = cell_text(15, 0);
    });
    click(300, 329);  // the [Cancel] bar
    std::vector<std::uint8_t> before = screen();
    EXPECT_EQ(zeb::win_select_list(list, "Load File"), -1);
    EXPECT_EQ(first_page_last, "F021.VOC");
    EXPECT_EQ(back, "<< more ");
    EXPECT_EQ(more, "more >> ");
    EXPECT_EQ(title, "Load File");
    EXPECT_EQ(cancel, "[Cancel]");
    EXPECT_EQ(last_first, "F286.VOC");
    EXPECT_EQ(last_last, "F299.VOC");
    EXPECT_EQ(last_more, "more >> ");
    EXPECT_TRUE(screen() == before);
}

TEST_F(LongList, SizeDecidesBetweenOneWindowAndPages) {
    // Names of 12 characters (cells 112 by 12, multiple 9): every list whose
    // window fits on the screen is one grid as the layout gives it, up to
    // 143 entries in 4 by 36 cells; 144 need 5 by 45, more than the screen
    // holds, so they come in pages.
    struct Case {
        int n;
        int result;
        bool paged;
        int x0, y0, down;  // the one window's grid
    };
    const Case cases[] = {
        {35, 34, false, 193, 131, 18},
        {36, 35, false, 130, 77, 27},
        {143, 142, false, 67, 23, 36},
        {144, 34, true, 193, 131, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        start();
        std::vector<std::string> texts;
        for (int i = 0; i < c.n; i++) {
            char name[24];
            std::snprintf(name, sizeof name, "NAME%04d.VOC", i);
            texts.push_back(name);
        }
        zeb::NODE* list = make_list(texts);
        std::string last, after;
        if (!c.paged) {
            // The last item, then the cell below it: empty, where a paged
            // list would show "<< more".
            int x = c.x0 + 8 + (c.result / c.down) * 112, y = c.y0 + 6 + (c.result % c.down) * 12;
            step([&, x, y] {
                last = text_at(x, y, 0, 12);
                after = text_at(x, y + 12, 0, 12);
            });
            click(x + 4, y + 4);
            click(x + 4, y + 4);
        } else {
            // Pages of 2 by 18 cells less the page cells: 34 entries on the
            // first page, "more >>" in cell 35, entry 34 first on the next.
            int x = 193 + 8 + 112, y = 131 + 6 + 17 * 12;
            step([&, x, y] { after = text_at(x, y, 0, 12); });
            click(x + 4, y + 4);
            click(193 + 12, 131 + 10);
        }
        EXPECT_EQ(zeb::win_select_list(list, "Load File"), c.result);
        if (!c.paged) {
            char name[24];
            std::snprintf(name, sizeof name, "NAME%04d.VOC", c.result);
            EXPECT_EQ(last, name);
            EXPECT_EQ(after, std::string(12, ' '));
        } else {
            EXPECT_EQ(after, "more >>     ");
        }
    }
}

TEST_F(LongList, WideNamesGetAShorterColumn) {
    // Names so wide that not even one column of their square-ish page can be
    // saved: the pages are the longest single column whose list area,
    // frame included, covers fewer than 65,531 pixels.  31 characters: 17
    // cells (x0 180, y0 137), 15 entries and the two page cells; 29
    // characters: 19 cells (x0 188, y0 125), 267 by 245 = 65,415 pixels
    // (20 cells would be 267 by 257).
    struct Case {
        const char* pattern;
        int x0, y0, cells;
    };
    const Case cases[] = {
        {"A_VERY_LONG_NAME_FOR_A_VOICE%03d", 180, 137, 17},
        {"A_VERY_LONG_NAME_FOR_A_VOI%03d", 188, 125, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        start();
        std::vector<std::string> texts;
        for (int i = 0; i < 40; i++) {
            char name[40];
            std::snprintf(name, sizeof name, c.pattern, i);
            texts.push_back(name);
        }
        zeb::NODE* list = make_list(texts);
        const int x = c.x0 + 8;
        auto cell_y = [&](int k) { return c.y0 + 6 + k * 12; };
        const int per_page = c.cells - 2;
        const int last = 39 - (40 / per_page) * per_page;                            // entry 39's cell on the last page
        const std::string page_end = texts[static_cast<std::size_t>(per_page - 1)];  // the first page's last entry
        std::string last_entry, back, more;
        step([&] {
            last_entry = text_at(x, cell_y(per_page - 1), 0, static_cast<int>(page_end.size()));
            back = text_at(x, cell_y(per_page), 0, 7);
            more = text_at(x, cell_y(per_page + 1), 0, 7);
        });
        click(x + 4, cell_y(per_page) + 4);  // "<< more": the last page
        click(x + 4, cell_y(last) + 4);
        click(x + 4, cell_y(last) + 4);
        EXPECT_EQ(zeb::win_select_list(list, "Load File"), 39);
        EXPECT_TRUE(steps().finished());
        EXPECT_EQ(last_entry, page_end);
        EXPECT_EQ(back, "<< more");
        EXPECT_EQ(more, "more >>");
    }
}

}  // namespace
