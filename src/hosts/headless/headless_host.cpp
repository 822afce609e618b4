// The headless host: virtual time, a virtual screen, and the script as the
// only source of input.  Nothing depends on the host's clock, so every run
// of the same script is the same.
#include "headless/headless_host.h"

#include <utility>

namespace pc {

namespace {

class HeadlessHost final : public Host {
public:
    HeadlessHost(MachinePort& machine, std::function<bool()> turn, std::function<bool()> quit_requested)
        : machine_(machine), turn_(std::move(turn)), quit_requested_(std::move(quit_requested)) {}

    bool realtime() const override { return false; }

    void idle() override {
        machine_.advance(kMillisecond);
        if (quit_sent_) return;  // the program is shutting down: let it finish
        if (!(quit_requested_ && quit_requested_()) && turn_ && turn_()) return;
        quit_sent_ = true;
        machine_.request_quit();
    }

    bool open_display() override { return true; }

private:
    MachinePort& machine_;
    std::function<bool()> turn_;
    std::function<bool()> quit_requested_;
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         std::function<bool()> quit_requested) {
    std::function<bool()> turn;
    if (script) {
        // The host owns the script; the turn calls it.
        std::shared_ptr<ScriptRunner> owned(std::move(script));
        turn = [owned] { return owned->on_idle(); };
    }
    return std::make_unique<HeadlessHost>(machine, std::move(turn), std::move(quit_requested));
}

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::function<bool()> turn,
                                         std::function<bool()> quit_requested) {
    return std::make_unique<HeadlessHost>(machine, std::move(turn), std::move(quit_requested));
}

}  // namespace pc
