// SIGTERM, SIGHUP and SIGINT end ZEB as closing its window does: the first
// one is only noted, and the host turns it into a quit request at the
// program's next wait for input, so a save in progress runs to its end and
// the shut-down of Quit follows.  A second one, should the program not get
// to a wait, ends the process at once, as the signal normally does; the
// temporary files of saves not yet put in place are removed first.
#pragma once

#include <signal.h>

namespace pc {

// Installs the handlers for its lifetime (one per process: the zeb command).
class QuitSignals {
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;
};

// A quit signal has arrived since the handlers were installed.
bool quit_signal_received();

// Files removed should the process have to end at once: a save's temporary,
// from its creation until it has been put in place or removed.  The slot
// number for forget_on_kill, or -1 when every slot is taken (the file is then
// not removed on such an end).
int remove_on_kill(const char* host_path);
void forget_on_kill(int slot);

// Holds the quit signals back while it lives (the handler runs at its end),
// so that creating a file and noting it, or putting it in place and
// forgetting it, happen as one step.
class QuitSignalsHeld {
public:
    QuitSignalsHeld();
    ~QuitSignalsHeld();
    QuitSignalsHeld(const QuitSignalsHeld&) = delete;
    QuitSignalsHeld& operator=(const QuitSignalsHeld&) = delete;

private:
    sigset_t saved_;  // the thread's signal mask before
};

}  // namespace pc
