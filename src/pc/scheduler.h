#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "host.h"

namespace pc {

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

private:
    using Key = std::pair<nanoseconds, EventId>;
    std::map<Key, std::function<void()>> events_;
    std::map<EventId, nanoseconds> index_;
    EventId next_id_ = 1;
    bool running_ = false;
};

}  // namespace pc
