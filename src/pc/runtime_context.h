// The one context of the program's run-time calls (dos.h, graphics.h): the
// machine they act on, and the program's routines, whose far addresses hold
// for the whole process (a routine registered on one machine has the same
// address on the next).  A machine enters the context when it is built and
// leaves it when it goes; the latest one still alive is the current one.
#pragma once

#include <cstddef>
#include <vector>

namespace pc {

class Machine;

class RuntimeContext {
public:
    static RuntimeContext& instance();

    // The machine the run-time calls act on (throws std::logic_error when
    // none is alive).
    Machine& machine() const;
    bool has_machine() const { return !machines_.empty(); }
    void enter(Machine* machine) { machines_.push_back(machine); }
    void leave(Machine* machine);

    // The program's routines: the index of `routine` (registered now if it
    // was not), or -1 when `limit` routines are registered already.
    long routine_index(void (*routine)(), std::size_t limit);
    std::size_t routine_count() const { return routines_.size(); }
    void (*routine(std::size_t index) const)() { return routines_[index]; }

private:
    RuntimeContext() = default;
    std::vector<Machine*> machines_;
    std::vector<void (*)()> routines_;
};

}  // namespace pc
