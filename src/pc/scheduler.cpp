// Timed device work.
#include <algorithm>
#include <cstdint>

#include "scheduler.h"

namespace pc {

Scheduler::EventId Scheduler::at(nanoseconds when, std::function<void()> action) {
    const EventId id = next_id_++;
    // The id breaks ties in the key: events 4 and 5, both due at 100, sort as {100, 4} and {100,
    // 5}.
    events_.emplace(Key{when, id}, std::move(action));
    index_.emplace(id, when);
    return id;
}

void Scheduler::cancel(EventId id) {
    const auto it = index_.find(id);
    if (it == index_.end()) return;
    events_.erase(Key{it->second, id});
    index_.erase(it);
}

void Scheduler::run_until(nanoseconds now) {
    if (running_) return;  // an event that catches the machine up runs no others
    // Clears the flag even when an action throws; otherwise every later call would return at once.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{running_};
    running_ = true;
    target_ = now;
    while (!events_.empty() && events_.begin()->first.first <= now) {
        // The event leaves both maps before its action runs, so the action may cancel its own id
        // harmlessly and add or cancel others. The loop looks up the first event afresh each time,
        // which picks up newly added ones.
        auto node = events_.extract(events_.begin());
        index_.erase(node.key().second);
        node.mapped()();
    }
}

Scheduler::DeadlineId Scheduler::add_deadline() {
    deadlines_.push_back({});
    return deadlines_.size() - 1;
}

void Scheduler::set_deadline(DeadlineId id, nanoseconds interrupt_at, nanoseconds pace) {
    if (id < deadlines_.size()) deadlines_[id] = {interrupt_at, pace};
}

nanoseconds Scheduler::next_interrupt() const {
    nanoseconds next = kNever;
    for (const Deadline& d : deadlines_) next = std::min(next, d.interrupt_at);
    return next;
}

nanoseconds Scheduler::next_deadline(nanoseconds now) const {
    nanoseconds next = kNever;
    for (const Deadline& d : deadlines_) {
        next = std::min(next, d.interrupt_at);
        // kNever marks the absence of a pace and is no duration, so it must not be added to now.
        if (d.pace != kNever) next = std::min(next, now + d.pace);
    }
    return next;
}

nanoseconds Scheduler::next_due() const { return events_.empty() ? INT64_MAX : events_.begin()->first.first; }

}  // namespace pc
