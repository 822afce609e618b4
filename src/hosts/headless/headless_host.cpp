// The headless host: virtual time, a virtual screen, and the script as the
// only source of input.  Nothing depends on the host's clock, so every run
// of the same script is the same.
#include "headless/headless_host.h"

#include <utility>

namespace pc {

namespace {

class HeadlessHost final : public Host {
public:
    HeadlessHost(MachinePort& machine, HeadlessInput input, std::unique_ptr<ScriptRunner> script)
        : machine_(machine), input_(std::move(input)), script_(std::move(script)) {}

    bool realtime() const override { return false; }

    void idle() override {
        machine_.advance(kMillisecond);
        if (input_.each_wait) input_.each_wait();
        if (quit_sent_) return;  // the program is shutting down: let it finish
        if (!(input_.quit_requested && input_.quit_requested()) && input_.turn && input_.turn()) return;
        quit_sent_ = true;
        machine_.request_quit();
    }

    bool open_display() override { return !input_.display || input_.display(); }

private:
    MachinePort& machine_;
    HeadlessInput input_;
    std::unique_ptr<ScriptRunner> script_;  // the script input_.turn runs, if the host owns it
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(MachinePort& machine, HeadlessInput input) {
    return std::make_unique<HeadlessHost>(machine, std::move(input), nullptr);
}

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         const QuitWatch* signals) {
    HeadlessInput input;
    if (script) input.turn = [runner = script.get()] { return runner->on_idle(); };
    if (signals) input.quit_requested = [signals] { return signals->quit_signalled(); };
    return std::make_unique<HeadlessHost>(machine, std::move(input), std::move(script));
}

}  // namespace pc
