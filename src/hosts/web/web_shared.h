// The memory the web host and the page share: input from the page, the
// screen to the page, and the sound in both directions.  One instance lives
// in the program's memory (shared()); the page finds its parts through
// zeb_web_layout() and reads and writes them with Atomics on the same words.
#pragma once

#include <atomic>
#include <cstdint>

#include "web/shared_ring.h"

namespace pc::web {

// One event from the page.  A key is named as a script names it ("A",
// "ENTER", "F1", "SPACE"), NUL-padded.
struct InputEvent {
    std::int32_t type = 0;
    std::int32_t x = 0, y = 0;  // move: the screen pixel; button: x the button, y 1 down / 0 up
    char name[12] = {};
};
static_assert(sizeof(InputEvent) == 24);

enum EventType : std::int32_t {
    kEventMove = 1,
    kEventButton = 2,
    kEventKey = 3,
    kEventRedraw = 4,  // the page lost its picture (a new canvas): send all of it again
};

// The microphone, as the page has it.
enum MicState : std::uint32_t {
    kMicNotAsked = 0,
    kMicAsking = 1,
    kMicOn = 2,
    kMicNone = 3,  // denied, or no device: the page says which
};

// The most pixels a frame sent to the page may have (the machine's adapter
// has 640 x 480).
constexpr int kMaxFramePixels = 1024 * 768;
// Output: filled to kOutTarget frames when the sink opens (23 ms at 44100:
// more than the 20 ms the page's AudioContext renders at a time, with room
// for a late feeder), then a pull of kOutChunk at a steady pace
// (web_audio.cpp), after each of which the machine runs.  Steady pulls are
// what the mixer expects of a device: one larger than its own buffer
// (15 ms) would find it short and leave a gap in the sound; 512 frames
// (11.6 ms at 44100) keep below that while the feeder and the machine wake
// half as often as at 256.
constexpr std::uint32_t kOutCapacity = 8192;
constexpr std::uint32_t kOutTarget = 1024;
constexpr std::uint32_t kOutChunk = 512;
constexpr std::uint32_t kInCapacity = 65536;  // about 1.4 s at 48000

struct Shared {
    // Bumped (and woken) by the page for every event it puts into `input`
    // and every frame it has taken, and by the sound feeder after each pull:
    // the machine's wait ends at once.
    std::atomic<std::uint32_t> wake{0};
    SharedRing<InputEvent, 256> input;

    // The screen as RGBA bytes, frame_width x frame_height.  The host writes
    // a frame only when the page has taken the last one (frame_taken ==
    // frame_seq), then bumps frame_seq; rows [rows_from, rows_to) changed
    // since the frame before.
    std::atomic<std::uint32_t> frame_seq{0};
    std::atomic<std::uint32_t> frame_taken{0};
    std::atomic<std::uint32_t> rows_from{0};
    std::atomic<std::uint32_t> rows_to{0};
    std::atomic<std::uint32_t> frame_width{0};
    std::atomic<std::uint32_t> frame_height{0};
    std::atomic<std::uint32_t> cols_from{0};  // and within them, columns [cols_from, cols_to)
    std::atomic<std::uint32_t> cols_to{0};
    std::uint32_t pixels[kMaxFramePixels] = {};

    // Sound out, mono float at the page's AudioContext rate.
    std::atomic<std::uint32_t> audio_rate{0};     // the page's (0: no Web Audio)
    std::atomic<std::uint32_t> out_open{0};       // the host: the sink is open
    std::atomic<std::uint32_t> out_underruns{0};  // the worklet: render quanta it could not fill
    std::atomic<std::uint32_t> out_played{0};     // the worklet: frames it took from the ring
    SharedRing<float, kOutCapacity> out;

    // Sound in, mono float at the same rate.
    std::atomic<std::uint32_t> mic_state{kMicNotAsked};
    std::atomic<std::uint32_t> in_open{0};     // the host: the worklet pushes only while set
    std::atomic<std::uint32_t> in_dropped{0};  // the worklet: frames the full ring could not take
    SharedRing<float, kInCapacity> in;
    // How long a recording waits for the user to answer the browser's
    // question about the microphone (the page may set it: zebOptions).
    std::atomic<std::uint32_t> mic_wait_ms{30000};
};

Shared& shared();

}  // namespace pc::web
