// Machine time and the timed device work that runs in it.  Headless time is
// virtual and moves only when the machine lets it; in a window it follows
// the host's clock, less the time the machine spent waiting for a host
// device.  This is what a device is given to keep time with.
#pragma once

#include <cstdint>

#include "host.h"
#include "scheduler.h"

namespace pc {

class MachineClock {
public:
    MachineClock() = default;
    MachineClock(const MachineClock&) = delete;
    MachineClock& operator=(const MachineClock&) = delete;

    nanoseconds now() const;
    bool realtime() const { return realtime_; }
    // Headless or in a window; machine time carries on from where it is.
    void set_realtime(bool realtime);
    // In a window: host time spent waiting for a host device (an audio
    // device starting, a microphone that has not delivered yet) does not
    // count as machine time.  Headless nothing happens.
    void hold(nanoseconds waited);
    // Headless: virtual time moves to `t` (never back).
    void move_to(nanoseconds t);

    Scheduler& scheduler() { return scheduler_; }
    const Scheduler& scheduler() const { return scheduler_; }

private:
    bool realtime_ = false;
    nanoseconds virtual_now_ = 0;
    std::int64_t host_start_ = 0;  // host steady clock (ns) at machine time 0
    Scheduler scheduler_;
};

}  // namespace pc
