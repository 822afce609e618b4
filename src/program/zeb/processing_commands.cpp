// Voice processing: the sampling rate of the buffer, raising and lowering the
// volume by a percentage, and reversing the voice.  The sample commands work
// on the whole buffer in place, also while a section is zoomed.
#include <cstdint>

#include "zeb.h"
#include "graphics.h"
#include "window/window.h"

namespace zeb {

namespace {

// Prompt line above the waveform.
constexpr int PROMPT_X = 10;
constexpr int PROMPT_Y = 35;

// The bounds of the rate entry: the rates the time constants 1 and 225 give.
constexpr std::uint16_t MIN_RATE = 3921;
constexpr std::uint16_t MAX_RATE = 32258;

constexpr std::uint16_t ENTRY_ESCAPE = 65535;

const float HUNDRED = 100.0f;
const float CENTRE = 128.0f;

void prompt_text(int color, const char* text)
{
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    outtextxy(PROMPT_X, PROMPT_Y, text);
    zeb_assert(graphresult() == grOk);
}

// Ask for a percentage from 1 to 999; -1 after Escape.
int get_percent(const char* prompt)
{
    std::int16_t percent = static_cast<std::int16_t>(win_get_integer(15, 1, prompt, 3));
    if (percent == -1)
        return -1;
    while (percent < 1 || percent > 999) {
        win_send_message(14, 4, "ERROR: Percentage must be between 1 and 999");
        percent = static_cast<std::int16_t>(win_get_integer(15, 1, prompt, 3));
        if (percent == -1)
            return -1;
    }
    return percent;
}

// Scale every sample's distance from the centre line by flo_percent, away
// from the centre (raise) or towards it (lower).  Results beyond the byte's
// range are held at 0 and 255: a louder voice clips, it never wraps round
// into a sample of the opposite sign.
void scale_volume(bool raise, const char* prompt, const char* progress)
{
    int buffer = sb_get_buffer();
    if (vr[buffer].far_ptr == NULL) {
        win_send_message(14, 4, "ERROR: No voice data in buffer");
        return;
    }
    int percent = get_percent(prompt);
    if (percent == -1)
        return;
    float flo_percent = static_cast<float>(percent / static_cast<double>(HUNDRED));

    int color = getcolor();
    prompt_text(14, progress);

    unsigned char* address = sb_get_voice_start(static_cast<std::uint8_t>(buffer));
    std::uint32_t length = sb_get_voice_length(static_cast<std::uint8_t>(buffer));
    const int centre = static_cast<int>(CENTRE);
    for (std::uint32_t counter = 0; counter < length; ++counter) {
        int s = address[counter];
        int d = s < centre ? centre - s : s - centre;
        int t = static_cast<int>(static_cast<double>(d) * static_cast<double>(flo_percent));
        int away = s < centre ? -t : t;
        int result = raise ? s + away : s - away;
        if (result < 0)
            result = 0;
        else if (result > 255)
            result = 255;
        address[counter] = static_cast<unsigned char>(result);
    }

    prompt_text(0, progress);
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    display_voice(buffer);
}

}  // namespace

void set_sampling_rate_command()
{
    const char* prompt = "Enter new sampling_rate: ";
    int buffer = sb_get_buffer();
    std::uint16_t rate = win_get_integer(15, 1, prompt, 5);
    if (rate == ENTRY_ESCAPE)
        return;
    while (rate < MIN_RATE || rate > MAX_RATE) {
        win_send_message(14, 4, "ERROR: New sampling rate must be between 3921 and 32258");
        rate = win_get_integer(15, 1, prompt, 5);
        if (rate == ENTRY_ESCAPE)
            return;
    }
    sb_set_sampling_rate(rate, static_cast<std::uint8_t>(buffer));
    display_info(buffer);
}

void raise_volume_command()
{
    scale_volume(true, "Enter percentage to raise volume: ", "Raising volume on voice data, please wait...");
}

void lower_volume_command()
{
    scale_volume(false, "Enter percentage to lower volume: ", "Lowering volume on voice data, please wait...");
}

void reverse_voice_command()
{
    const char* progress = "Reversing voice data, please wait...";
    int buffer = sb_get_buffer();
    if (vr[buffer].far_ptr == NULL) {
        win_send_message(14, 4, "ERROR: No voice data in buffer");
        return;
    }
    int color = getcolor();
    prompt_text(14, progress);

    unsigned char* start = sb_get_voice_start(static_cast<std::uint8_t>(buffer));
    std::uint32_t length = sb_get_voice_length(static_cast<std::uint8_t>(buffer));
    for (std::uint32_t counter = 0; counter < length / 2; ++counter) {
        unsigned char temp = start[counter];
        start[counter] = start[length - 1 - counter];
        start[length - 1 - counter] = temp;
    }

    prompt_text(0, progress);
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    display_voice(buffer);
    display_info(buffer);
}

}  // namespace zeb
