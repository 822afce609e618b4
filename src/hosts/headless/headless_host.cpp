// The headless host: virtual time, a virtual screen, and the script as the
// only source of input.  Nothing depends on the host's clock, so every run
// of the same script is the same.
#include "headless/headless_host.h"

#include <utility>

namespace pc {

namespace {

class HeadlessHost final : public Host {
public:
    HeadlessHost(MachinePort& machine, std::unique_ptr<ScriptRunner> script, std::function<bool()> quit_requested)
        : machine_(machine), script_(std::move(script)), quit_requested_(std::move(quit_requested)) {}

    bool realtime() const override { return false; }

    void idle() override {
        machine_.advance(kMillisecond);
        if (quit_sent_) return;  // the program is shutting down: let it finish
        if (!(quit_requested_ && quit_requested_()) && script_ && script_->on_idle()) return;
        quit_sent_ = true;
        machine_.request_quit();
    }

    bool open_display() override { return true; }

private:
    MachinePort& machine_;
    std::unique_ptr<ScriptRunner> script_;
    std::function<bool()> quit_requested_;
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         std::function<bool()> quit_requested) {
    return std::make_unique<HeadlessHost>(machine, std::move(script), std::move(quit_requested));
}

}  // namespace pc
