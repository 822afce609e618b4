/*
 * Keeps the pointer, button, cursor and event-handler state that a program reaches through int33
 * and the host changes through host_move and host_button. A host change updates the state first,
 * then post queues a snapshot of it if the handler's mask asks for that condition. deliver_held
 * empties the queue in order while the CPU takes interrupts; otherwise a scheduler event tries
 * again later. Position changes made through int33 post no event.
 */
#include "mouse_driver.h"

#include <algorithm>
#include <cstdint>

#include "scheduler.h"

namespace pc {

namespace {
// Held events are looked at again this long after interrupts were found off.
constexpr nanoseconds kRetryDelay = kMicrosecond;

int as_signed(std::uint16_t v) { return static_cast<std::int16_t>(v); }
}  // namespace

MouseDriver::MouseDriver(MachineClock& clock, Cpu& cpu) : clock_(clock), cpu_(cpu) {}

MouseDriver::~MouseDriver() {
    // The scheduled callback captures this, so it must not outlive the driver.
    if (retry_scheduled_) clock_.scheduler().cancel(retry_id_);
}

void MouseDriver::reset() {
    counter_ = -1;
    min_x_ = 0;
    max_x_ = 639;
    min_y_ = 0;
    max_y_ = 479;
    // The ranges are inclusive, hence the + 1: (0 + 639 + 1) / 2 gives 320. buttons_ is left
    // alone, since it follows the host's reports.
    x_ = (min_x_ + max_x_ + 1) / 2;
    y_ = (min_y_ + max_y_ + 1) / 2;
    mask_ = 0;
    handler_ = 0;
    held_.clear();
}

void MouseDriver::clamp_position() {
    x_ = std::clamp(x_, min_x_, max_x_);
    y_ = std::clamp(y_, min_y_, max_y_);
}

void MouseDriver::int33(zeb::REGPACK& r) {
    switch (r.r_ax) {
    case 0x00:
        reset();
        r.r_ax = 0xFFFF;
        r.r_bx = 2;
        break;
    case 0x01:
        // Shows never take the counter above 0, but hides add up: after two hides from 0 it takes
        // two shows to bring the cursor back.
        if (counter_ < 0) ++counter_;
        break;
    case 0x02:
        if (counter_ > INT16_MIN) --counter_;
        break;
    case 0x03:
        r.r_bx = static_cast<std::uint16_t>(buttons_);
        r.r_cx = static_cast<std::uint16_t>(x_);
        r.r_dx = static_cast<std::uint16_t>(y_);
        break;
    case 0x04:
        x_ = as_signed(r.r_cx);
        y_ = as_signed(r.r_dx);
        clamp_position();
        break;
    case 0x07:
        // The limits may come in either order; sorting them keeps min <= max, which std::clamp
        // requires.
        min_x_ = std::min(as_signed(r.r_cx), as_signed(r.r_dx));
        max_x_ = std::max(as_signed(r.r_cx), as_signed(r.r_dx));
        clamp_position();
        break;
    case 0x08:
        min_y_ = std::min(as_signed(r.r_cx), as_signed(r.r_dx));
        max_y_ = std::max(as_signed(r.r_cx), as_signed(r.r_dx));
        clamp_position();
        break;
    case 0x0C:
        mask_ = r.r_cx;
        handler_ = static_cast<std::uint32_t>(r.r_es) << 16 | r.r_dx;
        break;
    case 0x14: {
        // The same registers carry the new values in and the old ones out, so the old pair is
        // saved first.
        const std::uint16_t old_mask = mask_;
        const std::uint32_t old_handler = handler_;
        mask_ = r.r_cx;
        handler_ = static_cast<std::uint32_t>(r.r_es) << 16 | r.r_dx;
        r.r_cx = old_mask;
        r.r_es = static_cast<std::uint16_t>(old_handler >> 16);
        r.r_dx = static_cast<std::uint16_t>(old_handler & 0xFFFF);
        break;
    }
    default: break;
    }
}

void MouseDriver::host_move(int x, int y) {
    const int old_x = x_, old_y = y_;
    x_ = x;
    y_ = y;
    clamp_position();
    // Compared after clamping, so pushing against the edge of the range posts nothing.
    if (x_ != old_x || y_ != old_y) post(kMoved);
}

void MouseDriver::host_button(int button, bool down) {
    if (button < 0 || button > 2) return;
    const unsigned bit = 1u << button;
    if (((buttons_ & bit) != 0) == down) return;  // no change
    buttons_ = down ? buttons_ | bit : buttons_ & ~bit;
    // Button order in the condition mask: left, right, middle; press then release.
    static constexpr std::uint16_t kPress[] = {kLeftPressed, kRightPressed, kMiddlePressed};
    // Each release bit is one above its press bit: right is 08h pressed and 10h released.
    post(down ? kPress[button] : static_cast<std::uint16_t>(kPress[button] << 1));
}

void MouseDriver::post(std::uint16_t condition) {
    if ((mask_ & condition) == 0 || handler_ == 0) return;
    held_.push_back({condition, static_cast<std::uint16_t>(buttons_), static_cast<std::uint16_t>(x_),
                     static_cast<std::uint16_t>(y_)});
    deliver_held();
}

void MouseDriver::deliver_held() {
    while (!held_.empty()) {
        if (!cpu_.interrupts_enabled()) {
            schedule_retry();
            return;
        }
        const Event e = held_.front();
        held_.pop_front();
        // The handler may have been replaced or masked off since the event.
        if ((mask_ & e.condition) == 0 || handler_ == 0) continue;
        handler_regs_ = {};
        handler_regs_.r_ax = e.condition;
        handler_regs_.r_bx = e.buttons;
        handler_regs_.r_cx = e.x;
        handler_regs_.r_dx = e.y;
        // call_far enters it as interrupt code: no interrupt is taken inside.
        cpu_.call_far(handler_);
    }
}

void MouseDriver::schedule_retry() {
    if (retry_scheduled_) return;
    retry_scheduled_ = true;
    retry_id_ = clock_.scheduler().at(clock_.now() + kRetryDelay, [this] {
        // Cleared first so that deliver_held can schedule another retry if interrupts are still
        // off.
        retry_scheduled_ = false;
        deliver_held();
    });
}

}  // namespace pc
