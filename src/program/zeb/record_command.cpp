// Record / Record Voice: records from the card's input into the empty buffer
// RECORD until the user presses a key or the recording area is full, trims
// the buffer to what was recorded and shows the new voice.
#include "record_command.h"

#include <cstdint>

#include "zeb.h"
#include "graphics.h"
#include "window/window.h"

namespace zeb {

namespace {

constexpr int PROMPT_X = 10;
constexpr int PROMPT_Y = 35;

// 8237A ports of channel 1's current count and of the byte flip-flop.
constexpr unsigned DMA_CH1_COUNT = 0x03;
constexpr unsigned DMA_CLEAR_FLIPFLOP = 0x0C;
constexpr unsigned DSP_HALT_DMA = 0xD0;

// The recording area is all free far memory but this much, which stays free
// for the dialogs and the playback that follow.
constexpr std::uint32_t FREE_RESERVE = 32768;
// A smaller area than this is refused: it would hold a fraction of a second.
constexpr std::uint32_t MIN_AREA = 1024;

// Give the unused part of the recording area back, or the whole block when
// nothing was recorded (the buffer is then empty again).
void trim_recording()
{
    if (vr[RECORD].voice_length == 0) {
        farfree(vr[RECORD].far_ptr);
        vr[RECORD].far_ptr = NULL;
        return;
    }
    vr[RECORD].far_ptr = static_cast<unsigned char*>(farrealloc(vr[RECORD].far_ptr, vr[RECORD].voice_length));
    zeb_assert(vr[RECORD].far_ptr != NULL);
}

void take_key()
{
    int c = getch();
    if (c == 0)
        getch();
}

}  // namespace

// Stop a recording that the user ends.  The DSP is halted with interrupts
// off, so that no byte moves while the count is read; then any block end
// that came before the halt is let in, with nothing left to start, so that
// its handler adds the finished block and ends the transfer.  If no block
// ended, the channel's count tells exactly how many bytes of the current
// block have been stored.
void stop_recording()
{
    disable();
    if (br.sb_device_status == 0) {  // the area filled up meanwhile
        enable();
        return;
    }
    br.tc_register = 0;
    send_blaster(DSP_HALT_DMA);
    enable();
    outportb(DMA_CLEAR_FLIPFLOP, 0x00);  // a pending block end is handled here
    if (br.sb_device_status == 0)
        return;

    unsigned low = inportb(DMA_CH1_COUNT);
    unsigned high = inportb(DMA_CH1_COUNT);
    std::uint32_t value = low + 256u * high;
    std::uint32_t size = br.sb_DMA_transfer_size;
    // The count is the bytes still to come less one; all ones once the last
    // byte of the block has gone.
    std::uint32_t stored = value < size ? size - 1 - value : size;
    vr[RECORD].voice_length += stored;
    br.sb_device_status = 0;
}

void record_voice_command()
{
    sb_set_buffer(1);
    if (vr[RECORD].far_ptr != NULL) {
        win_send_message(14, 4, "ERROR: RECORD buffer not empty, use the NEW command to clear buffer");
        return;
    }
    if (!sb_voice_io_ready()) {
        win_send_message(14, 4, SB_NO_IRQ_MESSAGE);
        return;
    }
    if (farcoreleft() < FREE_RESERVE + MIN_AREA) {
        win_send_message(14, 4, "ERROR: Not enough free memory to record");
        return;
    }
    vr[RECORD].pack_init = 0x14;
    vr[RECORD].pack_cont = 0x14;

    sb_set_mode(2);
    enable_voice_io(2);
    int color = getcolor();
    setcolor(12);
    zeb_assert(graphresult() == grOk);
    moveto(PROMPT_X, PROMPT_Y);
    zeb_assert(graphresult() == grOk);
    outtext("RECORDING...");
    zeb_assert(graphresult() == grOk);
    setcolor(14);
    zeb_assert(graphresult() == grOk);
    outtext("  Press ESCAPE to terminate...");
    zeb_assert(graphresult() == grOk);

    // The refusals above leave the card nothing to refuse: no line it
    // cannot use, room for the reserve and a recording.
    int result = sb_record_voice();
    zeb_assert(result == SB_STARTED);
    bool lost_interrupt = false;
    try {
        while (sb_device_status() != 0) {
            if (kbhit()) {
                stop_recording();
                take_key();
                break;
            }
            // No interrupt ends the card's block: it is on another line.
            // What the channel has stored is kept.
            if (sb_block_overdue()) {
                stop_recording();
                lost_interrupt = true;
                break;
            }
        }
    } catch (QuitRequest&) {
        // The run is ending: stop the card and keep what was recorded.
        stop_recording();
        trim_recording();
        vr[RECORD].huge_ptr = vr[RECORD].far_ptr;
        disable_voice_io();
        reset_blaster();
        throw;
    }
    trim_recording();

    disable_voice_io();
    setcolor(0);
    zeb_assert(graphresult() == grOk);
    outtextxy(PROMPT_X, PROMPT_Y, "RECORDING...  Press ESCAPE to terminate...");
    zeb_assert(graphresult() == grOk);
    setcolor(color);
    zeb_assert(graphresult() == grOk);
    vr[RECORD].huge_ptr = vr[RECORD].far_ptr;
    reset_blaster();

    if (vr[RECORD].far_ptr != NULL) {
        display_voice(1);
    } else {
        draw_scope();
    }
    display_info(1);
    if (lost_interrupt)
        win_send_message(14, 4, SB_NO_IRQ_MESSAGE);
}

}  // namespace zeb
