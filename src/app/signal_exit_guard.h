// The PC's saves note their temporaries with the host's quit signals, and
// hold the signals back while a file is made or put in place: the one place
// where the two sides meet.
#pragma once

#include "common/quit_signals.h"
#include "exit_guard.h"

namespace pc {

class SignalExitGuard final : public ExitGuard {
public:
    explicit SignalExitGuard(QuitSignals& signals) : signals_(signals) {}
    int remove_on_exit(const char* host_path) override { return signals_.remove_on_kill(host_path); }
    void forget(int slot) override { signals_.forget_on_kill(slot); }
    void hold() override { signals_.hold(); }
    void release() override { signals_.release(); }

private:
    QuitSignals& signals_;
};

}  // namespace pc
