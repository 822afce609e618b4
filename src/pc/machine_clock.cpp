// Machine time: virtual, or the host's clock.
#include "machine_clock.h"

#include <chrono>

namespace pc {

namespace {
std::int64_t host_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

nanoseconds MachineClock::now() const {
    if (realtime_) return host_clock_ns() - host_start_;
    return virtual_now_;
}

void MachineClock::set_realtime(bool realtime) {
    if (realtime == realtime_) return;
    const nanoseconds t = now();
    realtime_ = realtime;
    if (realtime)
        host_start_ = host_clock_ns() - t;  // carry on from the same machine time
    else
        virtual_now_ = t;
}

void MachineClock::hold(nanoseconds waited) {
    if (realtime_ && waited > 0) host_start_ += waited;
}

void MachineClock::move_to(nanoseconds t) {
    if (!realtime_ && t > virtual_now_) virtual_now_ = t;
}

}  // namespace pc
