// The resident mouse driver on software interrupt 33h.
//
// Functions: 00h reset (AX = FFFFh installed, BX = 2 buttons; cursor hidden,
// pointer centred, full-screen ranges, no event handler), 01h show cursor,
// 02h hide cursor (the driver counts: the cursor shows while the counter is
// 0, hide takes it below), 03h position and buttons (BX buttons, CX x, DX y),
// 04h set position, 07h/08h horizontal/vertical range (CX, DX), 0Ch set the
// event handler (CX condition mask, ES:DX far address), 14h exchange it
// (the old mask in CX, the old handler in ES:DX).  Other functions leave the
// registers as they were.
//
// The host reports pointer movement and button changes; on each, the event
// handler is called when its mask has the event's condition bit (0 moved,
// 1/2 left pressed/released, 3/4 right, 5/6 middle).  It is entered as an
// interrupt would enter it: with interrupts off.  An event that happens while
// the program has interrupts disabled is held until they are enabled again.
#pragma once

#include <cstdint>
#include <deque>

#include "cpu.h"
#include "dos.h"
#include "machine_clock.h"
#include "port_bus.h"

namespace pc {

class MouseDriver : public Device {
public:
    // Condition bits of the event mask.
    static constexpr std::uint16_t kMoved = 0x01;
    static constexpr std::uint16_t kLeftPressed = 0x02;
    static constexpr std::uint16_t kLeftReleased = 0x04;
    static constexpr std::uint16_t kRightPressed = 0x08;
    static constexpr std::uint16_t kRightReleased = 0x10;
    static constexpr std::uint16_t kMiddlePressed = 0x20;
    static constexpr std::uint16_t kMiddleReleased = 0x40;

    // `clock` is its time; the event handler runs on `cpu`.
    MouseDriver(MachineClock& clock, Cpu& cpu);
    ~MouseDriver() override;
    MouseDriver(const MouseDriver&) = delete;
    MouseDriver& operator=(const MouseDriver&) = delete;

    void int33(zeb::REGPACK& r);

    // ---- host side
    void host_move(int x, int y);
    void host_button(int button /*0 left, 1 right, 2 middle*/, bool down);

    bool cursor_shown() const { return counter_ >= 0; }
    int cursor_counter() const { return counter_; }
    int x() const { return x_; }
    int y() const { return y_; }
    unsigned buttons() const { return buttons_; }
    std::uint16_t event_mask() const { return mask_; }
    std::uint32_t event_handler() const { return handler_; }
    // The registers the handler was last entered with (AX condition, BX
    // buttons, CX x, DX y).
    const zeb::REGPACK& handler_registers() const { return handler_regs_; }
    // Events waiting for interrupts to be enabled.
    std::size_t held_events() const { return held_.size(); }

private:
    struct Event {
        std::uint16_t condition, buttons, x, y;
    };
    void reset();
    void clamp_position();
    void post(std::uint16_t condition);
    void deliver_held();
    void schedule_retry();

    MachineClock& clock_;
    Cpu& cpu_;
    int x_ = 320, y_ = 240;
    int min_x_ = 0, max_x_ = 639, min_y_ = 0, max_y_ = 479;
    unsigned buttons_ = 0;
    int counter_ = -1;
    std::uint16_t mask_ = 0;
    std::uint32_t handler_ = 0;
    zeb::REGPACK handler_regs_{};
    std::deque<Event> held_;
    bool retry_scheduled_ = false;
    std::uint64_t retry_id_ = 0;
};

}  // namespace pc
