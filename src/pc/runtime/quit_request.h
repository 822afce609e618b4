// The one exception that crosses between a host and the program.
#pragma once

namespace zeb {

// Thrown out of a wait for input (idle, kbhit, getch) when the user closes the
// window, presses Ctrl+C, or the script has ended: main catches it and runs
// the shut-down as after Quit.  Thrown once per run; later waits return at once.
struct QuitRequest {};

}  // namespace zeb
