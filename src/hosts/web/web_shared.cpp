#include "web/web_shared.h"

#include <emscripten/emscripten.h>

namespace pc::web {

Shared& shared() {
    static Shared instance;
    return instance;
}

}  // namespace pc::web

// Where the page finds each part (byte addresses in the program's memory),
// in this order: wake, input ring, frame_seq, frame_taken, rows_from,
// rows_to, pixels, audio_rate, out_open, out_underruns, out_played, out
// ring, mic_state, in_open, in_dropped, in ring; then the rings'
// capacities (input, out, in), the size of an input event, frame_width,
// frame_height, cols_from and cols_to.
extern "C" EMSCRIPTEN_KEEPALIVE const unsigned* zeb_web_layout() {
    using namespace pc::web;
    static unsigned layout[24];
    Shared& s = shared();
    auto at = [](const volatile void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); };
    const unsigned values[24] = {
        at(&s.wake),        at(&s.input),        at(&s.frame_seq),  at(&s.frame_taken), at(&s.rows_from),
        at(&s.rows_to),     at(s.pixels),        at(&s.audio_rate), at(&s.out_open),    at(&s.out_underruns),
        at(&s.out_played),  at(&s.out),          at(&s.mic_state),  at(&s.in_open),     at(&s.in_dropped),
        at(&s.in),          s.input.capacity(),  kOutCapacity,      kInCapacity,        sizeof(InputEvent),
        at(&s.frame_width), at(&s.frame_height), at(&s.cols_from),  at(&s.cols_to),
    };
    for (int i = 0; i < 24; ++i) layout[i] = values[i];
    return layout;
}
