// What a host sees of the machine (host.h): the screen, the pointer, input
// into the BIOS buffer and the mouse driver, and when the machine next needs
// to run.
#include "audio_in.h"
#include "audio_out.h"
#include "graphics_device.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "scheduler.h"
#include "sound_blaster.h"
#include "speaker.h"

#include <algorithm>

namespace pc {

namespace {
constexpr nanoseconds kSoundRunInterval = 5 * kMillisecond;
}  // namespace

void Machine::set_host(Host* host) {
    host_ = host;
    if (graphics_) graphics_->set_display(host);
    if (audio_out_) audio_out_->set_sink(host ? host->audio_sink() : nullptr);
    if (audio_in_) audio_in_->set_source(host ? host->capture_source() : nullptr);
}

Frame Machine::frame() const {
    Frame f;
    if (!graphics_) return f;
    f.pixels = graphics_->pixels();
    f.width = kScreenWidth;
    f.height = kScreenHeight;
    f.palette = kStandardPalette.data();
    f.colours = static_cast<int>(kStandardPalette.size());
    f.generation = graphics_->generation();
    return f;
}

Pointer Machine::pointer() const {
    Pointer p;
    if (!mouse_) return p;
    p.fitted = true;
    p.shown = mouse_->cursor_shown();
    p.x = mouse_->x();
    p.y = mouse_->y();
    return p;
}

std::string Machine::screen_text(int x, int y, int colour, int cells) const {
    return graphics_ ? graphics_->read_text(x, y, colour, cells) : std::string();
}

bool Machine::key(std::uint8_t ascii, std::uint8_t scan) { return keyboard_->push(ascii, scan); }

bool Machine::key_waiting() const { return keyboard_->char_ready(); }

void Machine::mouse_move(int x, int y) {
    if (mouse_) mouse_->host_move(x, y);
}

void Machine::mouse_button(int button, bool down) {
    if (mouse_) mouse_->host_button(button, down);
}

nanoseconds Machine::next_run() const {
    const bool card_plays = sound_blaster_ && sound_blaster_->transfer_active() && !sound_blaster_->halted();
    const bool speaker_plays = speaker_ && speaker_->on();
    if (!card_plays && !speaker_plays) return kNever;
    // While sound plays the mixer renders every few milliseconds (the device
    // holds 20 ms), and the program wants its interrupt when the card's
    // block ends; the card's per-byte events in between are caught up in one
    // go, each at its own machine time.
    const nanoseconds soon = now() + kSoundRunInterval;
    return card_plays ? std::min(soon, sound_blaster_->block_end()) : soon;
}

nanoseconds Machine::next_interrupt() const {
    return sound_blaster_ ? sound_blaster_->block_end() : kNever;
}

}  // namespace pc
