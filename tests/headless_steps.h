// Steps for the headless host: a test's list of actions, one run each time
// the program waits for input, each of which may hold the next ones back
// for some milliseconds of machine time.  After the last step the host ends
// the run as at the end of a script.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "headless/headless_host.h"
#include "host.h"

namespace headless_steps {

class Steps {
public:
    struct Step {
        std::function<void()> action;
        long wait_ms = 0;
    };

    explicit Steps(pc::MachinePort& machine) : machine_(machine) {}

    // The headless host these steps drive (the steps must outlive it).
    std::unique_ptr<pc::Host> make_host() {
        pc::HeadlessInput input;
        input.turn = [this] { return turn(); };
        input.each_wait = [this] {
            ++waits;
            if (on_idle) on_idle();
        };
        input.display = [this] { return display; };
        return pc::make_headless_host(machine_, std::move(input));
    }

    void add(std::function<void()> action, long wait_ms = 0) { steps.push_back({std::move(action), wait_ms}); }
    bool finished() const { return next >= steps.size(); }

    std::vector<Step> steps;
    std::size_t next = 0;           // the next step to run
    std::function<void()> on_idle;  // every wait, before its step (for watching the screen)
    int waits = 0;                  // waits for input so far
    bool display = true;            // whether graphics mode can be entered

private:
    bool turn() {
        if (machine_.now() < wait_until_) return true;
        if (next >= steps.size()) return false;
        const Step step = steps[next++];  // a copy: the action may add steps
        if (step.action) step.action();
        wait_until_ = machine_.now() + step.wait_ms * pc::kMillisecond;
        return true;
    }

    pc::MachinePort& machine_;
    pc::nanoseconds wait_until_ = 0;
};

}  // namespace headless_steps
