// What the PC's file replacement needs of whatever may end the process at
// once, without waiting for the program (the host's second quit signal):
// the temporary files to remove first, and a hold, so that a file made and
// noted, or put in place and forgotten, is one step to it.  The composition
// root hands the drives one; without one nothing is held or removed.
#pragma once

namespace pc {

class ExitGuard {
public:
    // `host_path` is removed should the process end at once: a slot for
    // forget(), or -1 when it cannot be noted.
    virtual int remove_on_exit(const char* host_path) = 0;
    virtual void forget(int slot) = 0;
    // Such an end waits from hold() to release().
    virtual void hold() = 0;
    virtual void release() = 0;

protected:
    ~ExitGuard() = default;
};

// Holds `guard` (null: nothing) while it lives.
class ExitGuardHeld {
public:
    explicit ExitGuardHeld(ExitGuard* guard) : guard_(guard) {
        if (guard_) guard_->hold();
    }
    ~ExitGuardHeld() {
        if (guard_) guard_->release();
    }
    ExitGuardHeld(const ExitGuardHeld&) = delete;
    ExitGuardHeld& operator=(const ExitGuardHeld&) = delete;

private:
    ExitGuard* guard_;
};

}  // namespace pc
