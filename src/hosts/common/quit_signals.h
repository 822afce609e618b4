// SIGTERM, SIGHUP and SIGINT end ZEB as closing its window does: the first
// one is only noted, and the host turns it into a quit request at the
// program's next wait for input, so a save in progress runs to its end and
// the shut-down of Quit follows.  A second one, should the program not get
// to a wait, ends the process at once, as the signal normally does; the
// temporary files of saves not yet put in place are removed first.
//
// Every host polls the signals it is handed (QuitWatch) at its idle; the
// composition root installs them and lets the PC's saves note their
// temporaries and hold the signals back while a file is made or put in
// place.
#pragma once

#include <signal.h>

namespace pc {

// What a host asks of the quit signals.  (Abstract, so that a host in a
// module loaded at run time reads the flag of the program that installed
// the handlers.)
class QuitWatch {
public:
    virtual bool quit_signalled() const = 0;

protected:
    ~QuitWatch() = default;
};

// The handlers, from install() until it goes (one at a time in a process).
class QuitSignals final : public QuitWatch {
public:
    QuitSignals() = default;
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    void install();
    // A quit signal has arrived since install().
    bool quit_signalled() const override;

    // Files removed should the process have to end at once: a save's
    // temporary, from its creation until it has been put in place or
    // removed.  The slot number for forget_on_kill, or -1 when every slot is
    // taken (the file is then not removed on such an end).
    int remove_on_kill(const char* host_path);
    void forget_on_kill(int slot);

    // The signals are held back from hold() to the matching release() (the
    // handler runs then), so that creating a file and noting it, or putting
    // it in place and forgetting it, happen as one step.  Nested holds end
    // at the outermost release.
    void hold();
    void release();

private:
    bool installed_ = false;
    int held_ = 0;
    sigset_t saved_{};  // the thread's signal mask before the outermost hold
};

}  // namespace pc
