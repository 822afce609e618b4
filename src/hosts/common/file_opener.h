// Opening the VOC file named on the command line the way a user would: at
// the program's first waits for input, a click on the welcome window, File,
// Load (a click to highlight it, one to choose it), and in the list that
// opens, the file's entry; then the user (or a script) takes over.  Each
// step is one mouse click into the machine, as a script's `click` is.
#pragma once

#include <string>

#include "host.h"

namespace pc {

class FileOpener {
public:
    // `listed_name`: the file's name as the Load list shows it.
    FileOpener(MachinePort& machine, std::string listed_name);

    enum class Outcome {
        busy,        // still on its way
        chosen,      // the entry was chosen: the program loads it (and says so if it cannot)
        not_listed,  // the list holds no such entry: it was cancelled
        gave_up,     // the screen never showed what a step waits for
    };
    // Called each time the program waits for input: true while the opener
    // has taken this turn (input from elsewhere waits), false once it is done.
    bool on_idle();
    Outcome outcome() const { return outcome_; }

    // The Load list's window as the screen shows it, and where the entry
    // `name` is in it: found is false while no list is on the screen.
    struct ListSpot {
        bool list = false;               // a Load list is on the screen
        bool found = false;              // and it holds `name`
        int index = 0;                   // the entry's place in the list (0: highlighted)
        int x = 0, y = 0;                // a point inside the entry's cell
        int cancel_x = 0, cancel_y = 0;  // a point on [Cancel] that cancels
        bool cancel_visible = false;
    };
    static ListSpot find_in_list(const MachinePort& machine, const std::string& name);

private:
    enum class Step { welcome, title, entry, choose, list, second_click, done };
    void click(int x, int y);
    void next(Step step);

    MachinePort& machine_;
    std::string name_;
    Step step_ = Step::welcome;
    nanoseconds step_since_ = -1;
    int click_x_ = 0, click_y_ = 0;
    Outcome outcome_ = Outcome::busy;
};

}  // namespace pc
