// The headless host: virtual time, a virtual screen, and a script (or, in
// the tests, a list of steps) as the only source of input.
#pragma once

#include <functional>
#include <memory>

#include "common/quit_signals.h"
#include "common/script.h"
#include "host.h"

namespace pc {

// What drives a headless run.
struct HeadlessInput {
    // Given a turn each time the program waits for input (a command of the
    // script, a step of a test); false once it has nothing more to give.
    std::function<bool()> turn;
    // A quit signal has arrived: asked before each turn.
    std::function<bool()> quit_requested;
    // Called at every wait, before anything else is done (a test watches
    // the screen with it).
    std::function<void()> each_wait;
    // Whether graphics mode can be entered (empty: always).
    std::function<bool()> display;
};

// Each idle moves virtual time 1 ms and gives the input its turn; the host
// asks the machine to quit once the input has ended or `quit_requested`
// says so.  The display is virtual.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, HeadlessInput input);

// The same, driven by a script the host owns; it asks the machine to quit
// once the script has ended or a quit signal of `signals` (null: none
// watched) has arrived.
std::unique_ptr<Host> make_headless_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script,
                                         const QuitWatch* signals = nullptr);

}  // namespace pc
