// What a host sees of the machine (host.h), and the host's devices handed to
// the machine's.
#include "host_port.h"

#include "audio_in.h"
#include "audio_out.h"
#include "graphics_device.h"
#include "keyboard.h"
#include "machine.h"
#include "mouse_driver.h"
#include "scheduler.h"

namespace pc {

// Joins host and machine in both directions: set_host hands the host's display, audio sink and
// capture source to the devices present at that moment, while HostPort passes screen reads, input
// and time steps to the machine. The screen and mouse are looked up on each call, and when one is
// absent its reads give default values and its input is dropped.
void Machine::set_host(Host* host) {
    host_ = host;
    if (Graphics* g = graphics()) g->set_display(host);
    if (AudioOut* out = audio_out()) out->set_sink(host ? host->audio_sink() : nullptr);
    if (AudioIn* in = audio_in()) in->set_source(host ? host->capture_source() : nullptr);
}

MachinePort& Machine::port() { return *port_; }

Frame HostPort::frame() const {
    Frame f;
    const Graphics* graphics = machine_.graphics();
    if (!graphics) return f;
    // Not a copy: the pointer leads into the live framebuffer, so later drawing shows through a
    // Frame already taken.
    f.pixels = graphics->pixels();
    f.width = kScreenWidth;
    f.height = kScreenHeight;
    f.palette = kStandardPalette.data();
    f.colours = static_cast<int>(kStandardPalette.size());
    f.generation = graphics->generation();
    f.row_generations = graphics->row_generations();
    return f;
}

Pointer HostPort::pointer() const {
    Pointer p;
    const MouseDriver* mouse = machine_.mouse();
    if (!mouse) return p;
    // Set only once a mouse is found, so a host can tell a missing mouse from one at (0, 0).
    p.fitted = true;
    p.shown = mouse->cursor_shown();
    p.x = mouse->x();
    p.y = mouse->y();
    return p;
}

std::string HostPort::screen_text(int x, int y, int colour, int cells) const {
    const Graphics* graphics = machine_.graphics();
    return graphics ? graphics->read_text(x, y, colour, cells) : std::string();
}

std::string HostPort::title() const { return machine_.title(); }

bool HostPort::key(std::uint8_t ascii, std::uint8_t scan) { return machine_.keyboard().push(ascii, scan); }

// Also true when the buffer is empty but the scan code of an extended key is still unread.
bool HostPort::key_waiting() const { return machine_.keyboard().char_ready(); }

void HostPort::mouse_move(int x, int y) {
    if (MouseDriver* mouse = machine_.mouse()) mouse->host_move(x, y);
}

void HostPort::mouse_button(int button, bool down) {
    if (MouseDriver* mouse = machine_.mouse()) mouse->host_button(button, down);
}

nanoseconds HostPort::now() const { return machine_.now(); }

nanoseconds HostPort::next_run() const { return machine_.scheduler().next_deadline(machine_.now()); }

nanoseconds HostPort::next_interrupt() const { return machine_.scheduler().next_interrupt(); }

// Moves the clock and runs the events due by then, but leaves interrupt delivery to
// Machine::sync().
void HostPort::advance(nanoseconds dt) { machine_.advance(dt); }

void HostPort::request_quit() { machine_.request_quit(); }

}  // namespace pc
