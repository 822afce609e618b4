// The waveform of a loaded voice as the real program draws it, read back
// from a screen shot.
#include <gtest/gtest.h>

#include "support/run_zeb.h"
#include "support/shot.h"
#include "view_voc.h"

namespace {

using namespace view_e2e;

constexpr int kLightCyan = 11, kRed = 4;

// The rows of column x painted light cyan above and below the zero line.
int stroke_top(const e2e::Shot& s, int x) {
    int y = 204;
    while (y >= 65 && s.at(x, y) == kLightCyan) y--;
    return y + 1;
}
int stroke_bottom(const e2e::Shot& s, int x) {
    int y = 206;
    while (y <= 345 && s.at(x, y) == kLightCyan) y++;
    return y - 1;
}

TEST(ViewWave, LoadedVoiceIsDrawnColumnByColumn) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> samples;
        const char* ratio_line;
        std::vector<std::pair<int, int>> tops;  // (column, top row of its upward stroke)
    };
    std::vector<std::uint8_t> wide(64000, 128);
    for (int i = 0; i < 100; i++) {
        wide[i] = 0;                        // column 0: full height
        wide[100 + i] = 255;                // column 1: 127
        wide[200 + i] = i < 50 ? 64 : 192;  // column 2: 64
    }
    std::vector<std::uint8_t> exact(640, 128);
    exact[0] = 0;
    exact[639] = 0;
    std::vector<std::uint8_t> odd(1279, 0);
    for (int i = 0; i < 640; i++) odd[i] = 128;  // the 639 loud samples at the end are not shown
    const Case cases[] = {
        {"64,000 samples",
         wide,
         "00:00.000-Time index      Data/Graph ratio = 100 to 1      Time index-00:08.000",
         {{0, 76}, {1, 77}, {2, 140}, {3, 204}, {639, 204}}},
        {"640 samples",
         exact,
         "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.080",
         {{0, 76}, {1, 204}, {638, 204}, {639, 76}}},
        {"1279 samples",
         odd,
         "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.160",
         {{0, 204}, {320, 204}, {639, 204}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::TempDir dir;
        write_file(dir.file("T.VOC"), voc_bytes(c.samples));
        e2e::RunOptions options;
        // T.VOC and ..\ : the list of the worked example, T.VOC highlighted.
        options.script =
            "click 10 400\n" + file_load() + "click 290 222\ntext 1 350 15 79\nshot " + dir.file("wave.png") + "\n";
        options.cwd = dir.path();
        options.args = {"--mount", "C=" + dir.path()};
        e2e::RunResult r = e2e::run_zeb(options);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(r.lines().empty());
        EXPECT_EQ(r.lines()[0], c.ratio_line);
        std::string error;
        e2e::Shot shot = e2e::read_shot(dir.file("wave.png"), &error);
        ASSERT_TRUE(shot.ok()) << error;
        for (auto [x, top] : c.tops) {
            EXPECT_EQ(stroke_top(shot, x), top) << "column " << x;
            EXPECT_EQ(stroke_bottom(shot, x), 206 + (204 - top)) << "column " << x;
        }
        // The red zero line between the strokes in every column.
        for (int x = 0; x < 640; x++) ASSERT_EQ(shot.at(x, 205), kRed) << x;
    }
}

}  // namespace
