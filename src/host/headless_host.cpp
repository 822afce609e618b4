// The headless host: virtual time, a virtual screen, and the script as the
// only source of input.  Nothing depends on the host's clock, so every run
// of the same script is the same.
#include <utility>

#include "hosts.h"
#include "platform/quit_signals.h"

namespace pc {

namespace {

class HeadlessHost final : public Host {
public:
    HeadlessHost(MachinePort& machine, std::function<bool()> turn) : machine_(machine), turn_(std::move(turn)) {}

    bool realtime() const override { return false; }

    void idle() override {
        machine_.advance(kMillisecond);
        if (quit_sent_) return;  // the program is shutting down: let it finish
        if (!quit_signal_received() && turn_ && turn_()) return;
        quit_sent_ = true;
        throw zeb::QuitRequest{};
    }

    bool open_display() override { return true; }

private:
    MachinePort& machine_;
    std::function<bool()> turn_;
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script) {
    if (!script) return std::make_unique<HeadlessHost>(machine, std::function<bool()>{});
    // The host owns the script; the turn calls it.
    std::shared_ptr<ScriptRunner> owned(std::move(script));
    return std::make_unique<HeadlessHost>(machine, [owned] { return owned->on_idle(); });
}

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::function<bool()> turn) {
    return std::make_unique<HeadlessHost>(machine, std::move(turn));
}

}  // namespace pc
