// The headless host: virtual time, a virtual screen, and the script as the
// only source of input.  Nothing depends on the host's clock, so every run
// of the same script is the same.
#include "headless/headless_host.h"

#include <utility>

namespace pc {

namespace {

class HeadlessHost final : public Host {
public:
    HeadlessHost(MachinePort& machine, std::unique_ptr<ScriptRunner> script, const QuitWatch* signals)
        : machine_(machine), script_(std::move(script)), signals_(signals) {}

    bool realtime() const override { return false; }

    void idle() override {
        machine_.advance(kMillisecond);
        if (quit_sent_) return;  // the program is shutting down: let it finish
        if (!(signals_ && signals_->quit_signalled()) && script_ && script_->on_idle()) return;
        quit_sent_ = true;
        machine_.request_quit();
    }

    bool open_display() override { return true; }

private:
    MachinePort& machine_;
    std::unique_ptr<ScriptRunner> script_;
    const QuitWatch* signals_;
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         const QuitWatch* signals) {
    return std::make_unique<HeadlessHost>(machine, std::move(script), signals);
}

}  // namespace pc
