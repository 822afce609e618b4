// The steps of opening a file through File / Load, each checked on the
// screen before the click that follows it.
#include "common/file_opener.h"

#include <algorithm>
#include <utility>

namespace pc {

namespace {

// The welcome window's line, where the program writes it.
constexpr int kWelcomeX = 195, kWelcomeY = 221;
const char kWelcome[] = "Welcome to Velmora / Voice 1.0A";
// Anywhere outside a window: the welcome window goes with any click.
constexpr int kAnywhereX = 10, kAnywhereY = 400;
// The menu bar's "File" and its first entry, "Load".
constexpr int kFileX = 64, kFileY = 5;
constexpr int kLoadX = 70, kLoadY = 24;
// A step whose screen does not come within this much machine time is given up.
constexpr nanoseconds kStepLimit = 30LL * 1000 * kMillisecond;

// The list window's cells with the default 8 by 8 font: 12 pixels high, the
// widest text plus a character's width each side wide, and a character's
// width of margin before the text.
constexpr int kCellHeight = 12, kCharWidth = 8;
constexpr int kLongestName = 31;   // an entry's text: 32 characters with its end
constexpr int kShortestEntry = 3;  // "..\"

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

FileOpener::FileOpener(MachinePort& machine, std::string listed_name)
    : machine_(machine), name_(std::move(listed_name)) {}

void FileOpener::click(int x, int y) {
    machine_.mouse_move(x, y);
    machine_.mouse_button(0, true);
    machine_.mouse_button(0, false);
}

void FileOpener::next(Step step) {
    step_ = step;
    step_since_ = machine_.now();
}

// The list's layout follows from the number of entries and the widest of
// them: a columns of a * (cell width / 12) rows, the window centred on the
// screen.  Each layout that could be on the screen is tried: it is the one
// when its title bar reads "Load File" and its options bar "[Cancel]".
FileOpener::ListSpot FileOpener::find_in_list(const MachinePort& machine, const std::string& name) {
    ListSpot spot;
    const Frame frame = machine.frame();  // the list is centred on the screen the machine has
    const int screen_w = frame.width, screen_h = frame.height;
    for (int a = 1; a <= 12; ++a) {
        for (int longest = kShortestEntry; longest <= kLongestName; ++longest) {
            const int cell_w = kCharWidth * longest + 2 * kCharWidth;
            const int down = a * (cell_w / kCellHeight);
            const int width = std::max({(cell_w + 14) * a, 9 * kCharWidth + 10, 8 * kCharWidth + 10});
            const int height = kCellHeight * down;
            const int x0 = (screen_w - 1) / 2 - width / 2;
            const int y0 = (screen_h - 1) / 2 - height / 2;
            const int yb = y0 + height + kCellHeight;
            const int title_x = x0 + width / 2 - 9 * kCharWidth / 2, title_y = y0 - kCellHeight + 2;
            const int cancel_x = x0 + width / 2 - 8 * kCharWidth / 2, cancel_y = yb + 2;
            if (title_x < 0 || title_y < 0 || title_x + 9 * kCharWidth > screen_w) continue;
            if (machine.screen_text(title_x, title_y, 15, 9) != "Load File") continue;
            const bool cancel_visible = cancel_y + kCharWidth <= screen_h;
            if (cancel_visible && machine.screen_text(cancel_x, cancel_y, 15, 8) != "[Cancel]") continue;
            const bool first = !spot.list;
            spot.list = true;
            if (first) {
                spot.cancel_visible = cancel_visible;
                // The bar's right end cancels (its left part may choose the highlighted entry).
                spot.cancel_x = std::min(x0 + width - 2, screen_w - 1);
                spot.cancel_y = std::min(yb + 6, screen_h - 1);
            }
            // Entries column by column; the first is highlighted (its text
            // inverted from black to white).
            for (int k = 0; k < a * down; ++k) {
                const int x = x0 + kCharWidth + (k / down) * cell_w;
                const int y = y0 + kCellHeight / 2 + (k % down) * kCellHeight;
                if (x < 0 || y < 0 || x + kCharWidth * longest > screen_w || y + kCharWidth > screen_h) continue;
                if (trimmed(machine.screen_text(x, y, k == 0 ? 15 : 0, longest)) != name) continue;
                spot.found = true;
                spot.index = k;
                spot.x = x + kCharWidth / 2;
                spot.y = y + kCharWidth / 2;
                return spot;
            }
            // Layouts of a one-column list may share their window; another may hold it.
        }
    }
    return spot;
}

bool FileOpener::on_idle() {
    if (step_ == Step::done) return false;
    if (step_since_ < 0) step_since_ = machine_.now();
    if (!machine_.pointer().fitted) {  // no mouse driver: the program ends on its own
        outcome_ = Outcome::gave_up;
        step_ = Step::done;
        return false;
    }
    if (machine_.now() - step_since_ > kStepLimit) {
        outcome_ = Outcome::gave_up;
        step_ = Step::done;
        return false;
    }
    switch (step_) {
    case Step::welcome:
        if (machine_.screen_text(kWelcomeX, kWelcomeY, 15, static_cast<int>(sizeof kWelcome - 1)) != kWelcome)
            return true;  // not yet on the screen
        click(kAnywhereX, kAnywhereY);
        next(Step::title);
        return true;
    case Step::title:
        click(kFileX, kFileY);
        next(Step::entry);
        return true;
    case Step::entry:  // the first click highlights Load, the second chooses it
    case Step::choose:
        click(kLoadX, kLoadY);
        next(step_ == Step::entry ? Step::choose : Step::list);
        return true;
    case Step::list: {
        const ListSpot spot = find_in_list(machine_, name_);
        if (!spot.list) return true;  // the list is still being built
        if (!spot.found) {
            if (spot.cancel_visible) click(spot.cancel_x, spot.cancel_y);
            outcome_ = Outcome::not_listed;
            step_ = Step::done;
            return true;
        }
        click(spot.x, spot.y);
        if (spot.index == 0) {  // highlighted already: one click chooses it
            outcome_ = Outcome::chosen;
            step_ = Step::done;
        } else {
            click_x_ = spot.x;
            click_y_ = spot.y;
            next(Step::second_click);
        }
        return true;
    }
    case Step::second_click:
        click(click_x_, click_y_);
        outcome_ = Outcome::chosen;
        step_ = Step::done;
        return true;
    case Step::done: break;
    }
    return false;
}

}  // namespace pc
