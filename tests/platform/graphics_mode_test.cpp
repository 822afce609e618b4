// Entering and leaving graphics mode, the error protocol and the settings.
#include <set>
#include <string>

#include "graphics_fixture.h"
#include "host.h"
#include "runtime_context.h"

namespace {

// Drives the zeb graphics calls into and out of graphics mode and checks the error code each one
// leaves behind. The GraphicsMode tests mostly build a machine of their own from the configuration
// made here and, where the display matters, attach a host that counts requests. The
// GraphicsSettings tests start from the fixture instead, already in graphics mode. The zeb calls
// take no machine argument, so the machine a test builds has to stay alive while they run. The
// error code is shared by them all, so it is read straight after the call under test.
pc::Config bare() {
    pc::Config config;
    config.card = false;
    return config;
}

// A host that has no display to offer.
class NoDisplayHost : public pc::Host {
public:
    bool realtime() const override { return false; }
    void idle() override {}
    bool open_display() override {
        // Counts requests, not successes, so a refused open shows up too.
        ++opens;
        return false;
    }
    void close_display() override { ++closes; }
    int opens = 0, closes = 0;
};

// Differs from its base only in the answer to open_display(); both counters are inherited.
class DisplayHost : public NoDisplayHost {
public:
    bool open_display() override {
        ++opens;
        return true;
    }
};

TEST(GraphicsMode, DriverRegistrationAcceptsOnlyTheLinkedDriver) {
    auto machine = pc::build_pc(bare());
    EXPECT_GE(zeb::registerbgidriver(zeb::EGAVGA_driver), 0);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    // Any block other than the linked driver will do here. The refusal shows twice, as a negative
    // return value and as the stored error code.
    static const unsigned char other[16] = {};
    EXPECT_LT(zeb::registerbgidriver(other), 0);
    EXPECT_EQ(zeb::graphresult(), zeb::grInvalidDriver);
}

TEST(GraphicsMode, DetectionEntersVgaHighAndAsksTheHostForADisplay) {
    auto machine = pc::build_pc(bare());
    DisplayHost host;
    machine->set_host(&host);
    // Mode starts at -1, which is no mode number, so finding VGAHI afterwards proves that
    // initgraph wrote it.
    int driver = zeb::DETECT, mode = -1;
    zeb::initgraph(&driver, &mode, "");
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    EXPECT_EQ(driver, zeb::VGA);
    EXPECT_EQ(mode, zeb::VGAHI);
    EXPECT_EQ(host.opens, 1);
    EXPECT_EQ(zeb::getmaxx(), 639);
    EXPECT_EQ(zeb::getmaxy(), 479);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    // A white pixel first, since on a black screen the 0 read after closegraph would prove
    // nothing.
    zeb::putpixel(3, 3, zeb::WHITE);
    zeb::closegraph();
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(zeb::getpixel(3, 3), 0u) << "out of graphics mode nothing is read";
    // Closing again outside graphics mode must not reach the host: the count stays at 1.
    zeb::closegraph();
    EXPECT_EQ(host.closes, 1) << "closed once";
    // The host is declared after the machine and so is destroyed before it; detaching here keeps
    // the machine from holding a dangling pointer.
    machine->set_host(nullptr);
}

TEST(GraphicsMode, NoDisplayIsReportedAsHardwareNotDetected) {
    auto machine = pc::build_pc(bare());
    NoDisplayHost host;
    machine->set_host(&host);
    int driver = zeb::DETECT, mode = 0;
    zeb::initgraph(&driver, &mode, "");
    // Kept in a variable because a second graphresult() would return grOk, and the code is needed
    // twice.
    const int code = zeb::graphresult();
    EXPECT_EQ(code, zeb::grNotDetected);
    EXPECT_EQ(driver, zeb::grNotDetected) << "the driver number says it too";
    EXPECT_STREQ(zeb::grapherrormsg(code), "Graphics hardware not detected");
    // Still not in graphics mode: drawing is refused.
    zeb::putpixel(1, 1, 15);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    // Asks the device directly: zeb::getpixel gives 0 outside graphics mode whatever the screen
    // holds.
    EXPECT_EQ(machine->graphics()->pixel(1, 1), 0);
    machine->set_host(nullptr);
}

TEST(GraphicsMode, CallsBeforeInitgraphDrawNothingAndReportNoInitGraph) {
    auto machine = pc::build_pc(bare());
    const int box[] = {0, 0, 50, 0, 50, 50, 0, 50};
    // Sampled before the first refused call and compared twice below: a refusal must leave the
    // device's generation alone, not merely report an error.
    const auto before = machine->graphics()->generation();
    zeb::setcolor(15);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    zeb::line(0, 0, 100, 100);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    // Two refusals in a row leave one code, not a queue of two: the first read gives
    // grNoInitGraph, the next grOk.
    zeb::fillpoly(4, box);
    zeb::outtextxy(0, 0, "X");
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);  // reading the result clears it
    EXPECT_EQ(machine->graphics()->generation(), before);
    // Every call says so, those that only read too.
    std::uint8_t image[16] = {};
    // Each entry takes the image buffer, used or not, so that one function pointer type fits them
    // all. Sixteen bytes are enough: a 2 by 2 image needs 4 for the header and 1 for each row, 6
    // in all.
    const struct {
        const char* name;
        void (*call)(std::uint8_t*);
    } calls[] = {
        {"getmaxx", [](std::uint8_t*) { EXPECT_EQ(zeb::getmaxx(), 639); }},
        {"getmaxy", [](std::uint8_t*) { EXPECT_EQ(zeb::getmaxy(), 479); }},
        {"getcolor", [](std::uint8_t*) { EXPECT_EQ(zeb::getcolor(), 0); }},
        {"moveto", [](std::uint8_t*) { zeb::moveto(5, 5); }},
        {"outtext", [](std::uint8_t*) { zeb::outtext("X"); }},
        {"putpixel", [](std::uint8_t*) { zeb::putpixel(1, 1, 15); }},
        {"clearviewport", [](std::uint8_t*) { zeb::clearviewport(); }},
        {"getimage", [](std::uint8_t* b) { zeb::getimage(0, 0, 1, 1, b); }},
        {"putimage", [](std::uint8_t* b) { zeb::putimage(0, 0, b, zeb::COPY_PUT); }},
    };
    for (const auto& c : calls) {
        c.call(image);
        // Reading also resets the code, so an entry that failed to report would show grOk here
        // rather than its predecessor's error.
        EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph) << c.name;
    }
    // The settings are not given out either.
    zeb::fillsettingstype fill{7, 7};
    zeb::getfillsettings(&fill);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    EXPECT_EQ(fill.pattern, 7);
    zeb::linesettingstype line{7, 7, 7};
    zeb::getlinesettings(&line);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    EXPECT_EQ(line.linestyle, 7);
    zeb::viewporttype vp{7, 7, 7, 7, 7};
    zeb::getviewsettings(&vp);
    EXPECT_EQ(zeb::graphresult(), zeb::grNoInitGraph);
    EXPECT_EQ(vp.left, 7);
    EXPECT_EQ(machine->graphics()->generation(), before);
}

// With no machine at all, the settings calls give nothing and touch nothing.
TEST(GraphicsMode, WithoutAMachineTheSettingsAreLeftAsTheyWere) {
    // Holds only if every machine built by earlier tests has been destroyed; otherwise the calls
    // below would not be testing the case without one.
    ASSERT_FALSE(pc::RuntimeContext::instance().has_machine());
    zeb::linesettingstype line{7, 7, 7};
    zeb::getlinesettings(&line);
    EXPECT_EQ(line.linestyle, 7);
    EXPECT_EQ(line.upattern, 7u);
    EXPECT_EQ(line.thickness, 7);
    zeb::fillsettingstype fill{7, 7};
    zeb::getfillsettings(&fill);
    EXPECT_EQ(fill.pattern, 7);
    EXPECT_EQ(fill.color, 7);
    zeb::viewporttype vp{7, 7, 7, 7, 7};
    zeb::getviewsettings(&vp);
    EXPECT_EQ(vp.left, 7);
    EXPECT_EQ(vp.clip, 7);
}

TEST(GraphicsMode, EveryErrorCodeHasItsOwnText) {
    const int codes[] = {zeb::grOk,
                         zeb::grNoInitGraph,
                         zeb::grNotDetected,
                         zeb::grFileNotFound,
                         zeb::grInvalidDriver,
                         zeb::grNoLoadMem,
                         zeb::grNoScanMem,
                         zeb::grNoFloodMem,
                         zeb::grFontNotFound,
                         zeb::grNoFontMem,
                         zeb::grInvalidMode,
                         zeb::grError,
                         zeb::grIOerror,
                         zeb::grInvalidFont,
                         zeb::grInvalidFontNum,
                         zeb::grInvalidVersion};
    // A set drops duplicates, so its size equals the 16 codes only if no two share a text. Storing
    // strings compares the words, not the pointers.
    std::set<std::string> texts;
    for (int code : codes) {
        const std::string text = zeb::grapherrormsg(code);
        EXPECT_FALSE(text.empty()) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes));
    // A code outside the list still gets some text, so a caller can print the result unchecked.
    EXPECT_FALSE(std::string(zeb::grapherrormsg(-99)).empty());
}

using GraphicsSettings = GraphicsScreen;

TEST_F(GraphicsSettings, SettingsReadBackAndBadOnesAreRefused) {
    zeb::setcolor(zeb::LIGHTRED);
    EXPECT_EQ(zeb::getcolor(), zeb::LIGHTRED);

    zeb::setfillstyle(zeb::SOLID_FILL, zeb::BLUE);
    zeb::fillsettingstype fill{};
    zeb::getfillsettings(&fill);
    EXPECT_EQ(fill.pattern, zeb::SOLID_FILL);
    EXPECT_EQ(fill.color, zeb::BLUE);

    // The pattern word reads back as 1 even though the style is solid and not USERBIT_LINE.
    zeb::setlinestyle(zeb::SOLID_LINE, 1, zeb::THICK_WIDTH);
    zeb::linesettingstype line{};
    zeb::getlinesettings(&line);
    EXPECT_EQ(line.linestyle, zeb::SOLID_LINE);
    EXPECT_EQ(line.upattern, 1u);
    EXPECT_EQ(line.thickness, zeb::THICK_WIDTH);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);

    zeb::setlinestyle(zeb::SOLID_LINE, 1, 2);  // only 1 and 3 exist
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    zeb::getlinesettings(&line);
    EXPECT_EQ(line.thickness, zeb::THICK_WIDTH);
    // Styles run from SOLID_LINE (0) to USERBIT_LINE (4).
    for (int style : {-1, 5}) {
        SCOPED_TRACE(style);
        // The width is valid and differs from the current one, so the thick width surviving shows
        // that a bad style rejects the whole call, not just the style.
        zeb::setlinestyle(style, 1, zeb::NORM_WIDTH);
        EXPECT_EQ(zeb::graphresult(), zeb::grError);
        zeb::getlinesettings(&line);
        EXPECT_EQ(line.linestyle, zeb::SOLID_LINE);
        EXPECT_EQ(line.thickness, zeb::THICK_WIDTH);
    }
    // The upper end of the range is accepted, right after 5 was refused.
    zeb::setlinestyle(4, 0xF0F0, zeb::NORM_WIDTH);
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    zeb::getlinesettings(&line);
    EXPECT_EQ(line.linestyle, 4);

    // RED is a valid colour; BLUE reading back shows that a bad pattern leaves the colour
    // unchanged too.
    zeb::setfillstyle(99, zeb::RED);
    EXPECT_EQ(zeb::graphresult(), zeb::grError);
    zeb::getfillsettings(&fill);
    EXPECT_EQ(fill.color, zeb::BLUE);
}

TEST_F(GraphicsSettings, InitgraphStartsFromDefaultsOnAClearScreen) {
    zeb::setcolor(3);
    // Moves the origin, so the pixel put at (0, 0) next lands at screen (10, 10).
    zeb::setviewport(10, 10, 20, 20, 0);
    zeb::putpixel(0, 0, 9);
    int driver = zeb::DETECT, mode = 0;
    // Called again without closegraph in between: colour, viewport and clipping must all return to
    // their defaults.
    zeb::initgraph(&driver, &mode, "");
    EXPECT_EQ(zeb::graphresult(), zeb::grOk);
    EXPECT_EQ(zeb::getcolor(), zeb::WHITE);
    zeb::viewporttype vp{};
    zeb::getviewsettings(&vp);
    EXPECT_EQ(vp.left, 0);
    EXPECT_EQ(vp.top, 0);
    EXPECT_EQ(vp.right, 639);
    EXPECT_EQ(vp.bottom, 479);
    EXPECT_EQ(vp.clip, 1);
    // Covers the whole screen, 307200 pixels, so the leftover pixel of colour 9 would be noticed
    // wherever it landed.
    EXPECT_EQ(count(0), 640 * 480);
}

}  // namespace
