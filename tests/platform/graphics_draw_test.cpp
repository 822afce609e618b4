// Lines, polygons, text and the viewport, checked on the framebuffer.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "font8x8.h"

namespace {

using GraphicsDraw = GraphicsScreen;

struct LineCase {
    int x1, y1, x2, y2;
};

TEST_F(GraphicsDraw, ThinLinesDrawBothEndsAndOnePixelPerStep) {
    const LineCase cases[] = {
        {10, 10, 10, 10},                            // a single point
        {5, 20, 60, 20},                             // horizontal
        {60, 30, 5, 30},                             // horizontal, drawn right to left
        {70, 5, 70, 90},                             // vertical
        {100, 10, 150, 35},   {150, 100, 100, 40},   // steep, backwards
        {200, 200, 260, 140},                        // diagonal up
        {300, 300, 301, 301}, {320, 300, 321, 299},  // two pixels, one step on each axis
    };
    for (const LineCase& c : cases) {
        zeb::setcolor(0);
        zeb::clearviewport();
        zeb::setcolor(zeb::YELLOW);
        zeb::line(c.x1, c.y1, c.x2, c.y2);
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        EXPECT_EQ(px(c.x1, c.y1), zeb::YELLOW);
        EXPECT_EQ(px(c.x2, c.y2), zeb::YELLOW);
        const int major = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        EXPECT_EQ(count(zeb::YELLOW), major + 1);
        // One pixel on every step of the major axis.
        const bool steep = std::abs(c.y2 - c.y1) > std::abs(c.x2 - c.x1);
        for (int m = 0; m <= major; ++m) {
            const int at = (steep ? std::min(c.y1, c.y2) : std::min(c.x1, c.x2)) + m;
            const int n = steep ? count(zeb::YELLOW, 0, at, 639, at) : count(zeb::YELLOW, at, 0, at, 479);
            EXPECT_EQ(n, 1) << "at " << at;
        }
    }
}

TEST_F(GraphicsDraw, ThickLinesWidenByOnePixelAcrossTheirDirection) {
    zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
    zeb::setcolor(zeb::RED);
    zeb::line(20, 50, 40, 50);
    EXPECT_EQ(count(zeb::RED, 20, 49, 40, 51), 21 * 3);
    EXPECT_EQ(count(zeb::RED), 21 * 3);  // nothing beyond the ends or further out
    zeb::setcolor(zeb::GREEN);
    zeb::line(100, 10, 100, 30);
    EXPECT_EQ(count(zeb::GREEN, 99, 10, 101, 30), 21 * 3);
    EXPECT_EQ(count(zeb::GREEN), 21 * 3);
}

TEST_F(GraphicsDraw, FillpolyFillsTheRectangleThenOutlinesIt) {
    const int box[] = {100, 50, 200, 50, 200, 80, 100, 80};
    // Outline in the fill colour: exactly the rectangle, border included.
    zeb::setcolor(zeb::LIGHTGRAY);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::LIGHTGRAY);
    zeb::fillpoly(4, box);
    EXPECT_EQ(count(zeb::LIGHTGRAY, 100, 50, 200, 80), 101 * 31);
    EXPECT_EQ(count(zeb::LIGHTGRAY), 101 * 31);

    // A thick outline in another colour: three pixels centred on each edge,
    // the fill inside it.
    zeb::setcolor(zeb::BLACK);
    zeb::clearviewport();
    zeb::setcolor(zeb::YELLOW);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::RED);
    zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
    zeb::fillpoly(4, box);
    EXPECT_EQ(count(zeb::RED), (200 - 100 - 3) * (80 - 50 - 3));
    EXPECT_EQ(count(zeb::RED, 102, 52, 198, 78), count(zeb::RED));
    // Each edge is widened across its own direction, so the four outermost
    // corner pixels stay as they were.
    EXPECT_EQ(count(zeb::YELLOW), 103 * 33 - 97 * 27 - 4);
    EXPECT_EQ(px(100, 49), zeb::YELLOW);
    EXPECT_EQ(px(99, 50), zeb::YELLOW);
    EXPECT_EQ(px(201, 81), 0);
    EXPECT_EQ(px(98, 60), 0);
    EXPECT_EQ(px(150, 82), 0);
}

TEST_F(GraphicsDraw, FillpolyFillsATriangleAndEmptyFillIsTheBackground) {
    stripes();
    const int triangle[] = {300, 100, 400, 300, 200, 300};
    zeb::setcolor(zeb::WHITE);
    zeb::setfillstyle(zeb::EMPTY_FILL, zeb::RED);
    zeb::fillpoly(3, triangle);
    EXPECT_EQ(px(300, 200), 0);  // inside
    EXPECT_EQ(px(300, 290), 0);
    EXPECT_EQ(px(300, 100), zeb::WHITE);  // a corner
    EXPECT_EQ(px(300, 300), zeb::WHITE);  // on the base
    EXPECT_NE(px(210, 120), 0);           // outside, untouched stripes
    EXPECT_EQ(px(210, 120), (210 + 120) / 3 % 16);
}

TEST_F(GraphicsDraw, TextIsPlacedByItsTopLeftAndReadsBack) {
    EXPECT_EQ(zeb::textwidth("Record"), 48);
    EXPECT_EQ(zeb::textwidth(""), 0);
    EXPECT_EQ(zeb::textheight("Gg"), 8);

    zeb::setcolor(zeb::WHITE);
    zeb::outtextxy(48, 4, "File");
    EXPECT_EQ(g().read_text(48, 4, zeb::WHITE, 4), "File");
    EXPECT_EQ(count(zeb::WHITE, 0, 0, 47, 479), 0);
    EXPECT_EQ(count(zeb::WHITE, 0, 0, 639, 3), 0);
    EXPECT_EQ(count(zeb::WHITE, 0, 12, 639, 479), 0);

    // outtext advances the current position by the text's width.
    zeb::setcolor(zeb::CYAN);
    zeb::moveto(10, 100);
    zeb::outtext("Ab");
    zeb::outtext("c!");
    EXPECT_EQ(g().read_text(10, 100, zeb::CYAN, 5), "Abc! ");

    // A glyph that starts on the last column shows its first column there
    // ('%' has it set on its row 6).
    zeb::setcolor(zeb::LIGHTRED);
    zeb::outtextxy(639, 200, "%");
    EXPECT_EQ(px(639, 206), zeb::LIGHTRED);
    EXPECT_EQ(count(zeb::LIGHTRED), 1);
}

TEST_F(GraphicsDraw, EveryPrintableCharacterReadsBackAsItself) {
    std::string all;
    for (int c = pc::kFirstGlyph; c <= pc::kLastGlyph; ++c) all += static_cast<char>(c);
    zeb::setcolor(zeb::LIGHTGREEN);
    zeb::outtextxy(0, 200, all.substr(0, 70).c_str());
    zeb::outtextxy(0, 220, all.substr(70).c_str());
    EXPECT_EQ(g().read_text(0, 200, zeb::LIGHTGREEN, 70) + g().read_text(0, 220, zeb::LIGHTGREEN, 25), all);
}

TEST_F(GraphicsDraw, ReadTextGivesSpaceForEmptyAndQuestionMarkForDamagedCells) {
    zeb::setcolor(zeb::WHITE);
    zeb::outtextxy(100, 100, "OK");
    zeb::putpixel(115, 107, zeb::WHITE);  // a stray pixel in the K's cell
    EXPECT_EQ(g().read_text(92, 100, zeb::WHITE, 4), " O? ");
    EXPECT_EQ(g().read_text(100, 100, zeb::RED, 2), "  ");    // read in another colour
    EXPECT_EQ(g().read_text(101, 100, zeb::WHITE, 1), "?");   // off the character grid
    EXPECT_EQ(g().read_text(636, 476, zeb::WHITE, 2), "  ");  // cells past the screen edge
}

TEST_F(GraphicsDraw, ViewportMovesTheOriginAndClips) {
    zeb::setviewport(100, 100, 199, 149, 1);
    zeb::viewporttype vp{};
    zeb::getviewsettings(&vp);
    EXPECT_EQ(vp.left, 100);
    EXPECT_EQ(vp.top, 100);
    EXPECT_EQ(vp.right, 199);
    EXPECT_EQ(vp.bottom, 149);
    EXPECT_EQ(vp.clip, 1);

    zeb::setcolor(zeb::WHITE);
    zeb::line(-50, 10, 500, 10);
    EXPECT_EQ(count(zeb::WHITE), 100);
    EXPECT_EQ(count(zeb::WHITE, 100, 110, 199, 110), 100);
    zeb::putpixel(0, 0, zeb::RED);
    EXPECT_EQ(px(100, 100), zeb::RED);
    EXPECT_EQ(zeb::getpixel(0, 0), unsigned{zeb::RED});
    zeb::outtextxy(96, 20, "WW");  // the first W is cut at the viewport's right edge
    EXPECT_EQ(count(zeb::WHITE, 200, 0, 639, 479), 0);
    // Vertical lines clip the same way, and one beside the viewport draws nothing.
    zeb::setcolor(zeb::YELLOW);
    zeb::line(5, -40, 5, 300);
    zeb::line(120, 0, 120, 49);
    EXPECT_EQ(count(zeb::YELLOW), 50);
    EXPECT_EQ(count(zeb::YELLOW, 105, 100, 105, 149), 50);

    // Without clipping only the screen's edges clip.
    zeb::setviewport(100, 100, 199, 149, 0);
    zeb::setcolor(zeb::GREEN);
    zeb::line(-500, 0, 1000, 0);
    EXPECT_EQ(count(zeb::GREEN), 640);
}

TEST_F(GraphicsDraw, ClearviewportClearsOnlyTheViewportAndHomesThePosition) {
    stripes();
    const int outside = count(5, 0, 0, 639, 99);
    zeb::setviewport(100, 100, 199, 149, 1);
    zeb::moveto(30, 30);
    zeb::clearviewport();
    EXPECT_EQ(count(0, 100, 100, 199, 149), 100 * 50);
    EXPECT_EQ(count(5, 0, 0, 639, 99), outside);
    EXPECT_EQ(px(99, 120), (99 + 120) / 3 % 16);
    EXPECT_EQ(px(200, 120), (200 + 120) / 3 % 16);
    zeb::setcolor(zeb::WHITE);
    zeb::outtext("A");
    EXPECT_EQ(g().read_text(100, 100, zeb::WHITE, 1), "A");

    // A viewport one pixel wide: its rows are spans of one pixel.
    stripes();
    zeb::setviewport(300, 200, 300, 209, 1);
    zeb::clearviewport();
    EXPECT_EQ(count(0, 300, 200, 300, 209), 10);
    EXPECT_EQ(px(299, 205), (299 + 205) / 3 % 16);
    EXPECT_EQ(px(301, 205), (301 + 205) / 3 % 16);
}

TEST_F(GraphicsDraw, BadViewportIsRefused) {
    const int bad[][4] = {{-1, 0, 10, 10}, {0, 0, 640, 10}, {0, 0, 10, 480}, {20, 0, 10, 10}, {0, 20, 10, 10}};
    for (const auto& b : bad) {
        zeb::setviewport(b[0], b[1], b[2], b[3], 1);
        EXPECT_EQ(zeb::graphresult(), zeb::grError) << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
    }
    zeb::viewporttype vp{};
    zeb::getviewsettings(&vp);
    EXPECT_EQ(vp.right, 639);
    EXPECT_EQ(vp.bottom, 479);
}

TEST_F(GraphicsDraw, DrawingFarOffTheScreenIsClippedNotAFault) {
    zeb::setcolor(zeb::WHITE);
    zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
    zeb::line(INT_MIN, 5, INT_MAX, 5);  // crosses the whole screen
    EXPECT_EQ(count(zeb::WHITE), 640 * 3);
    zeb::line(INT_MIN, INT_MIN, INT_MIN, INT_MAX);
    zeb::line(-100000, -100000, -5, -5);
    zeb::putpixel(-1, -1, zeb::RED);
    zeb::putpixel(640, 480, zeb::RED);
    zeb::outtextxy(INT_MAX - 3, 100, "Far away");
    zeb::outtextxy(-20000, 100, "Far away");
    const int huge[] = {INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX};
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLUE);
    zeb::fillpoly(4, huge);  // covers the screen
    EXPECT_EQ(count(zeb::BLUE), 640 * 480);
    EXPECT_EQ(zeb::getpixel(-1, 5), 0u);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
}

// getpixel reads the screen through the viewport's origin, not its clip:
// beside each edge of a white screen, near or far, it reads 0.
TEST_F(GraphicsDraw, GetpixelReadsZeroJustBesideAndFarBeyondEachEdge) {
    const int screen[] = {0, 0, 639, 0, 639, 479, 0, 479};
    zeb::setcolor(zeb::WHITE);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::WHITE);
    zeb::fillpoly(4, screen);
    ASSERT_EQ(count(zeb::WHITE), 640 * 480);
    zeb::setviewport(100, 50, 199, 149, 1);
    const unsigned white = zeb::WHITE;
    EXPECT_EQ(zeb::getpixel(-100, -50), white);  // the screen's corners, outside the viewport
    EXPECT_EQ(zeb::getpixel(539, 429), white);
    EXPECT_EQ(zeb::getpixel(-100, 429), white);
    EXPECT_EQ(zeb::getpixel(539, -50), white);
    const struct {
        int x, y;
    } outside[] = {
        {-101, 0},    {0, -51},     {540, 0},     {0, 430},  // one beside each edge
        {-101, -51},  {540, 430},                            // beside two corners
        {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX},
    };
    for (const auto& o : outside) EXPECT_EQ(zeb::getpixel(o.x, o.y), 0u) << o.x << "," << o.y;
}

// initgraph clears the screen: a screen of any colour, even all colour 1,
// is black again (the generation moves); a black one is left as it is.
TEST_F(GraphicsDraw, InitgraphClearsTheScreenAndABlackOneStays) {
    int driver = zeb::DETECT, mode = 0;
    const auto g0 = g().generation();
    zeb::initgraph(&driver, &mode, "");
    EXPECT_EQ(g().generation(), g0) << "already black";
    const int screen[] = {0, 0, 639, 0, 639, 479, 0, 479};
    zeb::setcolor(zeb::BLUE);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLUE);
    zeb::fillpoly(4, screen);
    ASSERT_EQ(count(zeb::BLUE), 640 * 480);
    const auto g1 = g().generation();
    zeb::initgraph(&driver, &mode, "");
    EXPECT_EQ(count(zeb::BLACK), 640 * 480);
    EXPECT_GT(g().generation(), g1);
}

TEST_F(GraphicsDraw, GenerationMovesOnlyWhenPixelsChange) {
    const auto g0 = g().generation();
    zeb::setcolor(zeb::BLACK);
    zeb::line(0, 0, 100, 0);  // black on black
    EXPECT_EQ(g().generation(), g0);
    zeb::putpixel(3, 3, zeb::WHITE);
    const auto g1 = g().generation();
    EXPECT_GT(g1, g0);
    zeb::putpixel(3, 3, zeb::WHITE);
    EXPECT_EQ(g().generation(), g1);
}

// A row through two vertices where edges meet (the side corners of a
// diamond) is filled across: each vertex counts once.
TEST_F(GraphicsDraw, FillpolyFillsTheRowThroughSharedVertices) {
    const int diamond[] = {20, 10, 30, 20, 20, 30, 10, 20};
    zeb::setcolor(zeb::WHITE);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLUE);
    zeb::fillpoly(4, diamond);
    EXPECT_EQ(count(zeb::BLUE, 11, 20, 29, 20), 19);
    EXPECT_EQ(zeb::getpixel(10, 20), unsigned{zeb::WHITE});
    EXPECT_EQ(zeb::getpixel(30, 20), unsigned{zeb::WHITE});
    EXPECT_EQ(count(zeb::BLUE, 16, 15, 24, 15), 9);
}

// A bow tie (edges that cross): a row between the crossing point and the
// ends is filled between the first two crossings and between the last two,
// not between the middle two, whatever order the edges give them in.
TEST_F(GraphicsDraw, FillpolyFillsACrossedPolygonEvenOdd) {
    const int bow[] = {10, 10, 40, 40, 40, 10, 10, 40};
    zeb::setcolor(zeb::WHITE);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLUE);
    zeb::fillpoly(4, bow);
    EXPECT_EQ(count(zeb::BLUE, 11, 20, 19, 20), 9);
    EXPECT_EQ(count(zeb::BLACK, 21, 20, 29, 20), 9);
    EXPECT_EQ(count(zeb::BLUE, 31, 20, 39, 20), 9);
}

// A polygon needs a point: none is refused and draws nothing, one is a
// point of its own.
TEST_F(GraphicsDraw, APolygonOfNoPointsIsRefused) {
    const int points[] = {5, 5, 9, 9};
    zeb::setcolor(zeb::WHITE);
    zeb::setfillstyle(zeb::SOLID_FILL, zeb::WHITE);
    zeb::fillpoly(0, points);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    EXPECT_EQ(count(zeb::BLACK), 640 * 480);
    zeb::fillpoly(2, nullptr);  // points that are not there
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    EXPECT_EQ(count(zeb::BLACK), 640 * 480);
    zeb::fillpoly(1, points);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    EXPECT_EQ(zeb::getpixel(5, 5), unsigned{zeb::WHITE});
}

// The same for every kind of drawing: one that leaves every pixel as it was
// (black on black) does not move the generation, so a window does not
// redraw for nothing; one that changes a single pixel does.
TEST_F(GraphicsDraw, DrawingThatChangesNoPixelKeepsTheGeneration) {
    const int square[] = {20, 20, 40, 20, 40, 40, 20, 40};
    struct Draw {
        const char* name;
        void (*draw)(const int* poly);
    };
    const Draw draws[] = {
        {"horizontal line", [](const int*) { zeb::line(10, 10, 200, 10); }},
        {"vertical line", [](const int*) { zeb::line(10, 10, 10, 200); }},
        {"slanted line", [](const int*) { zeb::line(10, 10, 200, 100); }},
        {"thick line",
         [](const int*) {
             zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
             zeb::line(10, 10, 200, 10);
             zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::NORM_WIDTH);
         }},
        {"filled polygon", [](const int* poly) { zeb::fillpoly(4, poly); }},
        {"cleared viewport",
         [](const int*) {
             zeb::setviewport(0, 0, 300, 200, 1);
             zeb::clearviewport();
             zeb::setviewport(0, 0, 639, 479, 1);
         }},
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        zeb::setcolor(zeb::BLACK);
        zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLACK);
        const auto before = g().generation();
        d.draw(square);
        EXPECT_EQ(g().generation(), before);
        EXPECT_EQ(count(zeb::BLACK), 640 * 480);
        // One pixel in the way: the same drawing changes it.
        zeb::putpixel(10, 10, zeb::WHITE);  // on each line and in the viewport
        zeb::putpixel(30, 30, zeb::WHITE);  // in the polygon
        const auto marked = g().generation();
        d.draw(square);
        EXPECT_GT(g().generation(), marked);
        zeb::clearviewport();
    }
}

TEST(GraphicsFont, SpaceIsBlankAndEveryOtherGlyphIsDistinct) {
    EXPECT_EQ(pc::glyph_key(pc::font_glyph(' ')), 0u);
    for (int c = pc::kFirstGlyph + 1; c <= pc::kLastGlyph; ++c) {
        const pc::Glyph& glyph = pc::font_glyph(static_cast<unsigned char>(c));
        EXPECT_NE(pc::glyph_key(glyph), 0u) << char(c);
        EXPECT_EQ(pc::font_lookup(glyph), c) << char(c);  // distinct: it finds itself
    }
}

}  // namespace

// Each row a drawing changes carries the generation it changed at, and no
// other row does, so a window compares only those rows with what it shows
// (a row left out would keep its old picture on the screen).
TEST_F(GraphicsDraw, EveryRowADrawingChangesCarriesItsGeneration) {
    struct Draw {
        const char* name;
        int top, bottom;  // the rows it changes
        void (*draw)();
    };
    const Draw draws[] = {
        {"pixel", 7, 7, [] { zeb::putpixel(3, 7, zeb::WHITE); }},
        {"horizontal line", 10, 10, [] { zeb::line(10, 10, 200, 10); }},
        {"vertical line", 10, 200, [] { zeb::line(10, 10, 10, 200); }},
        {"vertical line, drawn upwards", 30, 90, [] { zeb::line(70, 90, 70, 30); }},
        {"slanted line", 10, 100, [] { zeb::line(10, 10, 200, 100); }},
        {"thick line", 49, 51,
         [] {
             zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
             zeb::line(10, 50, 200, 50);
             zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::NORM_WIDTH);
         }},
        {"filled polygon", 20, 40,
         [] {
             const int square[] = {20, 20, 40, 20, 40, 40, 20, 40};
             zeb::fillpoly(4, square);
         }},
        {"cleared viewport", 100, 300,
         [] {
             zeb::setviewport(0, 100, 300, 300, 1);
             zeb::clearviewport();
             zeb::setviewport(0, 0, 639, 479, 1);
         }},
        {"text", 60, 66, [] { zeb::outtextxy(100, 60, "Row"); }},
        {"image", 400, 402,
         [] {
             std::vector<std::uint8_t> block(zeb::imagesize(0, 0, 3, 2), 0xFF);
             block[0] = 3;  // 4 x 3 pixels of colour 15
             block[1] = 0;
             block[2] = 2;
             block[3] = 0;
             zeb::putimage(500, 400, block.data(), zeb::COPY_PUT);
         }},
    };
    const std::uint64_t* rows = g().row_generations();
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        // The screen black, but white where the cleared viewport clears it.
        zeb::clearviewport();
        zeb::setcolor(zeb::WHITE);
        zeb::setfillstyle(zeb::SOLID_FILL, zeb::WHITE);
        const int white[] = {0, 100, 300, 100, 300, 300, 0, 300};
        if (std::string(d.name) == "cleared viewport") zeb::fillpoly(4, white);
        const std::vector<std::uint8_t> was(g().pixels(), g().pixels() + 640 * 480);
        const auto before = g().generation();
        d.draw();
        const auto after = g().generation();
        ASSERT_GT(after, before);
        int changed_rows = 0;
        for (int y = 0; y < 480; ++y) {
            const bool changed =
                !std::equal(was.begin() + y * 640, was.begin() + (y + 1) * 640, g().pixels() + y * 640);
            changed_rows += changed;
            if (changed) {
                EXPECT_GT(rows[y], before) << "row " << y << " changed";
            }
            if (y < d.top || y > d.bottom) {
                EXPECT_LE(rows[y], before) << "row " << y << " is no part of it";
            }
            EXPECT_LE(rows[y], after) << "row " << y;
        }
        EXPECT_GT(changed_rows, 0);
        EXPECT_GT(rows[d.top], before) << "its first row";
        EXPECT_GT(rows[d.bottom], before) << "its last row";
    }
    // Graphics mode entered again clears the screen: the rows drawn on are new.
    zeb::putpixel(5, 300, zeb::WHITE);
    const auto before = g().generation();
    int driver = zeb::DETECT, mode = 0;
    zeb::initgraph(&driver, &mode, "");
    EXPECT_EQ(zeb::getpixel(5, 300), 0u);
    EXPECT_GT(rows[300], before);
}
