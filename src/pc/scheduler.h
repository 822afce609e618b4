#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "host.h"

namespace pc {

// The pace that work keeping time with sound asks the machine to run at.
constexpr nanoseconds kSoundPace = 5 * kMillisecond;

// Timed device work in integer machine time.  Events due at the same time
// run in the order they were scheduled.
class Scheduler {
public:
    using EventId = std::uint64_t;
    EventId at(nanoseconds when, std::function<void()> action);
    void cancel(EventId id);  // an unknown or finished id does nothing
    bool scheduled(EventId id) const { return index_.count(id) != 0; }
    // Run, in time order, every event due at or before `now`, including ones
    // that the events themselves schedule within that time.
    void run_until(nanoseconds now);
    nanoseconds next_due() const;  // INT64_MAX when nothing is scheduled
    bool empty() const { return events_.empty(); }
    bool running() const { return running_; }  // inside run_until
    // Inside run_until: the time it runs the events up to.  An event may do
    // the work of its own successors due within it before every other
    // event (next_due() later than theirs), as they would have run next.
    nanoseconds run_target() const { return running_ ? target_ : INT64_MIN; }

    // ---- when the machine must next run while the program waits
    // Each device that has a say keeps a deadline: the machine time of its
    // next interrupt, and a pace for work that may be caught up a few
    // milliseconds at a time but no more (sound playing).  kNever: none.
    using DeadlineId = std::size_t;
    DeadlineId add_deadline();
    void set_deadline(DeadlineId id, nanoseconds interrupt_at, nanoseconds pace = kNever);
    void clear_deadline(DeadlineId id) { set_deadline(id, kNever, kNever); }
    // The earliest interrupt of every deadline.
    nanoseconds next_interrupt() const;
    // The earliest of every deadline's interrupt and of `now` plus its pace.
    nanoseconds next_deadline(nanoseconds now) const;

private:
    using Key = std::pair<nanoseconds, EventId>;
    std::map<Key, std::function<void()>> events_;
    std::map<EventId, nanoseconds> index_;
    EventId next_id_ = 1;
    bool running_ = false;
    nanoseconds target_ = 0;
    struct Deadline {
        nanoseconds interrupt_at = kNever;
        nanoseconds pace = kNever;
    };
    std::vector<Deadline> deadlines_;
};

}  // namespace pc
