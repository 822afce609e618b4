// The Play menu: the whole voice or its zoomed section through the card,
// with a play cursor moving across the waveform, and the pause prompt.
#include "zeb.h"
#include "graphics.h"
#include "window/frame.h"
#include "window/window.h"

namespace zeb {

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr int CURSOR_TOP = 66;
constexpr int CURSOR_BOTTOM = 344;
constexpr int LAST_COLUMN = 639;
constexpr unsigned SAVE_UNDER_SIZE = 1500;

const char PLAY_PROMPT[] = "PLAYING voice, press ESCAPE to pause...";
const char PAUSE_PROMPT[] = "PAUSED... press any key to continue or ESCAPE to abort";

void write_play_prompt()
{
    setcolor(LIGHTRED);
    zeb_assert(graphresult() == grOk);
    moveto(10, 35);
    zeb_assert(graphresult() == grOk);
    outtext("PLAYING ");
    zeb_assert(graphresult() == grOk);
    setcolor(YELLOW);
    zeb_assert(graphresult() == grOk);
    outtext("voice, press ESCAPE to pause...");
    zeb_assert(graphresult() == grOk);
    setcolor(LIGHTRED);
    zeb_assert(graphresult() == grOk);
}

void erase_text(const char* text)
{
    setcolor(BLACK);
    zeb_assert(graphresult() == grOk);
    outtextxy(10, 35, text);
    zeb_assert(graphresult() == grOk);
}

void save_column(int x, void* buf)
{
    getimage(x, CURSOR_TOP, x, CURSOR_BOTTOM, buf);
    zeb_assert(graphresult() == grOk);
}

void restore_column(int x, void* buf)
{
    putimage(x, CURSOR_TOP, buf, COPY_PUT);
    zeb_assert(graphresult() == grOk);
}

void draw_cursor(int x)
{
    line(x, CURSOR_TOP, x, CURSOR_BOTTOM);
    zeb_assert(graphresult() == grOk);
}

// Samples per second for pacing the cursor: the rate the panel last showed,
// or, when that does not fit its 16-bit field (time constants above 225),
// the rate the buffer's code gives.
double pacing_rate(std::uint8_t buffer)
{
    long rate = 1000000L / (256 - sb_get_sampling_code(buffer));
    if (sampling_rate > 0 && sampling_rate == rate)
        return sampling_rate;
    return static_cast<double>(rate);
}

// Both play commands: the checks, the start of the transfer, the cursor
// loop with the pause prompt, and the clean-up.
void play_region(bool zoomed)
{
    int x = 0;
    float cur_place = 0.0f;
    float new_place = 0.0f;
    std::uint8_t buffer = static_cast<std::uint8_t>(sb_get_buffer());
    VOICEREC* v = &vr[buffer];

    if (v->far_ptr == NULL) {
        win_send_message(YELLOW, RED, "ERROR: No voice data in buffer");
        return;
    }
    if (!zoomed && v->zoom_ptr != NULL) {
        win_send_message(YELLOW, RED, "ERROR: You must UNZOOM before playing whole buffer");
        return;
    }
    if (zoomed && v->zoom_ptr == NULL) {
        win_send_message(YELLOW, RED, "ERROR: You are not ZOOMED in on an area");
        return;
    }

    std::uint32_t length = zoomed ? v->zoom_length : sb_get_voice_length(buffer);
    unsigned char* from = zoomed ? v->zoom_ptr : sb_get_voice_start(buffer);
    // The engine needs at least one byte to play.
    if (length == 0) {
        win_send_message(YELLOW, RED, "ERROR: No voice data in buffer");
        return;
    }

    // Without the card's interrupt line no block would ever end.
    if (!sb_voice_io_ready()) {
        win_send_message(YELLOW, RED, SB_NO_IRQ_MESSAGE);
        return;
    }

    // The column under the cursor is saved in an image block; it comes from
    // the allocator of the windows' images, which keeps a reserve for the
    // moment a recording has taken all of far memory.
    unsigned size = imagesize(0, CURSOR_TOP, 0, CURSOR_BOTTOM);
    zeb_assert(graphresult() == grOk);
    if (size < SAVE_UNDER_SIZE)
        size = SAVE_UNDER_SIZE;
    void* buf = win_image_alloc(size);
    if (buf == NULL) {
        win_send_message(YELLOW, RED, "ERROR: Not enough FAR memory to play voice");
        return;
    }

    float interval = static_cast<float>(length / pacing_rate(buffer) / 640.0);

    sb_set_mode(1);
    enable_voice_io(1);
    write_play_prompt();
    sb_play_voice(from, length, sb_get_sampling_code(buffer));
    long start = clock();
    bool lost_interrupt = false;

    x = static_cast<int>(cur_place);
    save_column(x, buf);
    setcolor(LIGHTRED);
    zeb_assert(graphresult() == grOk);
    draw_cursor(x);

    do {
        if (kbhit()) {
            int c = getch();
            if (c == 0)
                getch();  // the scan code of an extended key
            if (c == KEY_ESCAPE) {
                long pause = clock();
                erase_text(PLAY_PROMPT);
                play_pause();
                start += clock() - pause;
                if (sb_device_status() != 0)
                    write_play_prompt();
            }
        }
        float end = static_cast<float>((clock() - start) / CLK_TCK);
        new_place = end / interval;
        // The last tick of a voice can reach past the right edge.
        if (new_place > LAST_COLUMN)
            new_place = LAST_COLUMN;
        if (new_place != cur_place) {
            x = static_cast<int>(cur_place);
            restore_column(x, buf);
            x = static_cast<int>(new_place);
            save_column(x, buf);
            draw_cursor(x);
            cur_place = new_place;
        }
        // The card is not on the line it was said to be: its block ended
        // long ago and no interrupt told so.
        if (sb_block_overdue()) {
            sb_DMA_abandon();
            lost_interrupt = true;
        }
    } while (sb_device_status() != 0);

    restore_column(x, buf);
    erase_text(PLAY_PROMPT);
    win_image_free(buf);
    disable_voice_io();
    reset_blaster();
    if (lost_interrupt)
        win_send_message(YELLOW, RED, SB_NO_IRQ_MESSAGE);
}

}  // namespace

void full_voice_command()
{
    play_region(false);
}

void zoomed_section_command()
{
    play_region(true);
}

void play_pause()
{
    int color = getcolor();
    zeb_assert(graphresult() == grOk);
    sb_DMA_pause();
    setcolor(YELLOW);
    zeb_assert(graphresult() == grOk);
    outtextxy(10, 35, PAUSE_PROMPT);
    zeb_assert(graphresult() == grOk);

    while (!kbhit()) {}
    int c = getch();
    if (c == KEY_ESCAPE) {
        br.sb_device_status = 0;
        sb_reset_voice(static_cast<std::uint8_t>(sb_get_buffer()));
    } else {
        sb_DMA_resume();
    }
    if (c == 0)
        c = getch();

    erase_text(PAUSE_PROMPT);
    setcolor(color);
    zeb_assert(graphresult() == grOk);
}

}  // namespace zeb
