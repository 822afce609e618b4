// What a host sees of a machine (host.h): the screen, the pointer, the
// title, input into the BIOS buffer and the mouse driver, and when the
// machine next needs to run.  The machine owns one (Machine::port()).
#pragma once

#include <cstdint>
#include <string>

#include "host.h"

namespace pc {

class Machine;

class HostPort final : public MachinePort {
public:
    explicit HostPort(Machine& machine) : machine_(machine) {}
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    Frame frame() const override;
    Pointer pointer() const override;
    std::string screen_text(int x, int y, int colour, int cells) const override;
    std::string title() const override;
    bool key(std::uint8_t ascii, std::uint8_t scan) override;
    bool key_waiting() const override;
    void mouse_move(int x, int y) override;
    void mouse_button(int button, bool down) override;
    nanoseconds now() const override;
    nanoseconds next_run() const override;
    nanoseconds next_interrupt() const override;
    void advance(nanoseconds dt) override;
    void request_quit() override;

private:
    Machine& machine_;
};

}  // namespace pc
