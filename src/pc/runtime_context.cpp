// The run-time calls' context.
#include "runtime_context.h"

#include <algorithm>
#include <stdexcept>

namespace pc {

RuntimeContext& RuntimeContext::instance() {
    static RuntimeContext context;
    return context;
}

Machine& RuntimeContext::machine() const {
    if (machines_.empty()) throw std::logic_error("no machine has been built");
    return *machines_.back();
}

// Removes by value, not from the end, so machines may go in any order: with A and B entered, A
// leaving keeps B current.
void RuntimeContext::leave(Machine* machine) { std::erase(machines_, machine); }

long RuntimeContext::routine_index(void (*routine)(), std::size_t limit) {
    const auto it = std::find(routines_.begin(), routines_.end(), routine);
    if (it != routines_.end()) return static_cast<long>(it - routines_.begin());
    // Tested after the search, so a routine already registered still gets its index when the table
    // is full.
    if (routines_.size() >= limit) return -1;
    routines_.push_back(routine);
    return static_cast<long>(routines_.size() - 1);
}

}  // namespace pc
