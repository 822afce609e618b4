// The waveform display, the empty scope and the status panel with its time
// line.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zeb.h"
#include "graphics.h"
#include "title.h"
#include "window/window.h"

namespace zeb {

namespace {

// Waveform area and the rows the envelope is drawn from.
constexpr int SCOPE_LEFT = 0;
constexpr int SCOPE_TOP = 65;
constexpr int SCOPE_RIGHT = 639;
constexpr int SCOPE_BOTTOM = 345;
constexpr int ZERO_ROW = 205;
constexpr int COLUMNS = 640;

constexpr int PANEL_TOP = 349;

const char WELCOME_TEXT[] = "Welcome to Velmora / Voice 1.0A";

void fill_scope_area()
{
    int poly[8] = {SCOPE_LEFT, SCOPE_TOP, SCOPE_LEFT, SCOPE_BOTTOM, SCOPE_RIGHT, SCOPE_BOTTOM, SCOPE_RIGHT, SCOPE_TOP};
    setfillstyle(SOLID_FILL, CYAN);
    zeb_assert(graphresult() == grOk);
    fillpoly(4, poly);
    zeb_assert(graphresult() == grOk);
}

// Black grid every 20 pixels and the red zero line.
void draw_grid()
{
    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    for (int x = SCOPE_LEFT; x <= SCOPE_RIGHT + 1; x += 20) {
        line(x, SCOPE_TOP, x, SCOPE_BOTTOM);
        zeb_assert(graphresult() == grOk);
    }
    for (int y = SCOPE_TOP; y <= SCOPE_BOTTOM; y += 20) {
        line(SCOPE_LEFT, y, SCOPE_RIGHT, y);
        zeb_assert(graphresult() == grOk);
    }
    setcolor(RED);
    zeb_assert(graphresult() == grOk);
    line(SCOPE_LEFT, ZERO_ROW, SCOPE_RIGHT, ZERO_ROW);
    zeb_assert(graphresult() == grOk);
}

// The rate of a buffer in samples per second, taken from its sampling code
// with 32-bit arithmetic: time constants above 225 give rates beyond what a
// 16-bit signed number holds, and the panel and the times must not wrap.
long buffer_rate(int buffer)
{
    return 1000000L / (256 - sb_get_sampling_code(static_cast<std::uint8_t>(buffer)));
}

void write_line(int y, const char* text)
{
    outtextxy(1, y, text);
    zeb_assert(graphresult() == grOk);
}

// The sum of |s - 128| over n samples.  Every sample of the voice passes
// through here on each redraw, so the loop is written as the difference of
// two byte arrays (the samples and a row of 128s, in runs of 4096), a form
// compilers turn into instructions that take many bytes at a time.
struct MIDDLE_ROW {
    unsigned char s[4096];
    constexpr MIDDLE_ROW() : s()
    {
        for (unsigned char& c : s)
            c = 128;
    }
};
constexpr MIDDLE_ROW MIDDLE;

std::uint32_t deviation_sum(const unsigned char* p, std::size_t n)
{
    std::uint32_t total = 0;
    while (n > 0) {
        int run = n < 4096 ? static_cast<int>(n) : 4096;
        int sum = 0;
        for (int i = 0; i < run; i++)
            sum += std::abs(p[i] - MIDDLE.s[i]);
        total += static_cast<std::uint32_t>(sum);
        p += run;
        n -= static_cast<std::size_t>(run);
    }
    return total;
}

// A time as the panel shows it, minutes and seconds to the millisecond.  The
// time is rounded to whole milliseconds first and then split, so that a time
// just short of a full minute reads as that minute ("01:00.000", never
// "00:60.000").  A float's product with 1000 is exact in a double, and the
// rounding is to nearest with ties to even, as the seconds' "%06.3f" has
// always rounded, so every other time reads as before.
void split_time(float t, int* mins, float* secs)
{
    double ms = std::nearbyint(static_cast<double>(t) * 1000.0);
    if (ms < 0)
        ms = 0;
    long long whole = static_cast<long long>(ms);
    *mins = static_cast<int>(whole / 60000);
    *secs = static_cast<float>(whole % 60000) / 1000.0f;
}

}  // namespace

void display_voice(int buffer)
{
    fill_scope_area();
    int color = getcolor();
    zeb_assert(graphresult() == grOk);
    draw_grid();
    setcolor(LIGHTCYAN);
    zeb_assert(graphresult() == grOk);

    VOICEREC* v = &vr[buffer];
    const unsigned char* samples;
    std::uint32_t length;
    if (v->zoom_ptr != NULL) {
        samples = v->zoom_ptr;
        length = v->zoom_length;
    } else {
        samples = sb_get_voice_start(static_cast<std::uint8_t>(buffer));
        length = sb_get_voice_length(static_cast<std::uint8_t>(buffer));
    }

    // Samples per column.  The whole-number ratio comes from an integer
    // division: a float quotient can round up for long voices and would make
    // the last columns read past the end of the data.
    std::uint32_t scaled = length < COLUMNS ? COLUMNS : length;
    actual_ratio = static_cast<float>(static_cast<double>(scaled) / COLUMNS);
    ratio = scaled / COLUMNS;

    for (int x = 0; x < COLUMNS; x++) {
        std::uint32_t pos = static_cast<std::uint32_t>(x) * ratio;
        std::uint32_t end = pos + ratio;
        // Columns past the end of a short voice have no samples: silence.
        if (end > length)
            end = pos < length ? length : pos;
        std::uint32_t sum = deviation_sum(samples + pos, end - pos);
        int dat = static_cast<int>(sum / ratio);
        line(x, ZERO_ROW - 1 - dat, x, ZERO_ROW - 1);
        zeb_assert(graphresult() == grOk);
        line(x, ZERO_ROW + 1, x, ZERO_ROW + 1 + dat);
        zeb_assert(graphresult() == grOk);
    }

    setcolor(color);
    zeb_assert(graphresult() == grOk);
}

void draw_scope()
{
    fillsettingstype fillinfo;
    getfillsettings(&fillinfo);
    zeb_assert(graphresult() == grOk);
    int color = getcolor();
    zeb_assert(graphresult() == grOk);

    setcolor(CYAN);
    zeb_assert(graphresult() == grOk);
    fill_scope_area();
    draw_grid();

    setcolor(color);
    zeb_assert(graphresult() == grOk);
    setfillstyle(fillinfo.pattern, fillinfo.color);
    zeb_assert(graphresult() == grOk);
}

// The host's title names the buffer, as the panel does.
static void show_title()
{
    char title[96];
    int_result = std::snprintf(title, sizeof title, "ZEB - %s", buffername);
    zeb_assert(int_result != EOF);
    zeb::set_title(title);
}

void init_display_info()
{
    char text[128];
    setcolor(WHITE);
    zeb_assert(graphresult() == grOk);

    write_line(350, "00:00.000-Time index      Data/Graph ratio =   1 to 1      Time index-00:00.000");
    int_result = std::snprintf(text, sizeof text, "Buffer        : %s", buffername);
    zeb_assert(int_result != EOF);
    write_line(390, text);
    show_title();
    write_line(405, "Voice size    : 0");
    write_line(420, "Sampling Rate : 0 bytes per second    ");
    timee = 0;
    int_result = std::snprintf(text, sizeof text, "Playing time  : 00:%06.3f", timee);
    zeb_assert(int_result != EOF);
    write_line(435, text);
    int_result = std::snprintf(text, sizeof text, "Free memory   : %lu", static_cast<unsigned long>(farcoreleft()));
    zeb_assert(int_result != EOF);
    write_line(450, text);

    win_send_message(WHITE, BLUE, WELCOME_TEXT);
}

void display_info(int buffer)
{
    char text[128];

    setviewport(0, PANEL_TOP, 639, 479, 1);
    zeb_assert(graphresult() == grOk);
    clearviewport();
    zeb_assert(graphresult() == grOk);
    setviewport(0, 0, 639, 479, 1);
    zeb_assert(graphresult() == grOk);

    int color = getcolor();
    zeb_assert(graphresult() == grOk);

    VOICEREC* v = &vr[buffer];
    sampling_rate = sb_get_sampling_rate(static_cast<std::uint8_t>(buffer));
    long rate = buffer_rate(buffer);

    float start_time, end_time;
    std::uint32_t shown;
    if (v->zoom_ptr == NULL) {
        start_time = 0;
        end_time = static_cast<float>(v->voice_length) / rate;
        shown = sb_get_voice_length(static_cast<std::uint8_t>(buffer));
    } else {
        long offset = static_cast<long>(v->zoom_ptr - v->huge_ptr);
        start_time = static_cast<float>(offset) / rate;
        end_time = static_cast<float>(v->zoom_length) / rate + start_time;
        shown = v->zoom_length;
    }

    int start_minutes, end_minutes;
    float start_seconds, end_seconds;
    split_time(start_time, &start_minutes, &start_seconds);
    split_time(end_time, &end_minutes, &end_seconds);

    setcolor(WHITE);
    zeb_assert(graphresult() == grOk);

    int_result = std::snprintf(text, sizeof text,
                               "%02d:%06.3f-Time index      Data/Graph ratio = %3d to 1      Time index-%02d:%06.3f",
                               start_minutes, start_seconds, static_cast<int>(ratio), end_minutes, end_seconds);
    zeb_assert(int_result != EOF);
    write_line(350, text);

    int_result = std::snprintf(text, sizeof text, "Buffer        : %s", buffername);
    zeb_assert(int_result != EOF);
    write_line(390, text);
    show_title();

    int_result = std::snprintf(text, sizeof text, "Voice size    : %lu      ", static_cast<unsigned long>(shown));
    zeb_assert(int_result != EOF);
    write_line(405, text);

    int_result = std::snprintf(text, sizeof text, "Sampling Rate : %ld bytes per second    ", rate);
    zeb_assert(int_result != EOF);
    write_line(420, text);

    timee = static_cast<float>(shown) / rate;
    int playing_minutes;
    split_time(timee, &playing_minutes, &seconds);
    minutes = static_cast<std::int16_t>(playing_minutes);
    int_result = std::snprintf(text, sizeof text, "Playing time  : %02d:%06.3f", minutes, seconds);
    zeb_assert(int_result != EOF);
    write_line(435, text);

    int_result = std::snprintf(text, sizeof text, "Free memory   : %lu", static_cast<unsigned long>(farcoreleft()));
    zeb_assert(int_result != EOF);
    write_line(450, text);

    setcolor(color);
    zeb_assert(graphresult() == grOk);
}

}  // namespace zeb
