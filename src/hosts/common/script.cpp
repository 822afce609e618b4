// The script runner: reads and checks every line first, so that a bad script
// is refused before the program starts, then feeds one command to the machine
// each time the program waits for input.
#include "common/script.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/keys.h"
#include "common/screenshot.h"

namespace pc {

namespace {

constexpr long kMaxWaitMs = 1000L * 1000 * 1000;  // about eleven days of machine time

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits a line into blank-separated words; `rest` receives what follows
// the first word after one blank (for `type`, `shot`).
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool parse_int(const std::string& s, long lo, long hi, long& v) {
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= lo && v <= hi;
}

// One line of at most kMaxLine characters into `line` (without its end);
// false at the end of input.  A longer line (endless input such as
// /dev/zero has no line ends at all) is refused once it passes the limit,
// so reading never holds more than that.
constexpr std::size_t kMaxLine = 64 * 1024;
bool read_line(std::istream& in, std::string& line, int number) {
    line.clear();
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        const int c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof()) return !line.empty();
        if (c == '\n') return true;
        if (line.size() == kMaxLine)
            throw ScriptError(number, "longer than " + std::to_string(kMaxLine) + " characters");
        line += static_cast<char>(c);
    }
}

}  // namespace

ScriptError::ScriptError(int line, const std::string& message)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + message : message), line_(line) {}

ScriptRunner::ScriptRunner(MachinePort& machine, std::istream& in) : machine_(machine) {
    // Screen positions lie on the machine's screen (any position of the
    // mouse driver's range where it has no adapter).
    const Frame frame = machine.frame();
    const long width = frame.width > 0 ? frame.width : 32768, height = frame.height > 0 ? frame.height : 32768;
    std::string line;
    int number = 0;
    while (read_line(in, line, number + 1)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w = words_of(line);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string& cmd = w[0];
        auto fail = [&](const std::string& why) { throw ScriptError(number, why); };
        // What follows the command word and one blank, as it stands.
        auto rest = [&]() {
            std::size_t at = line.find(cmd) + cmd.size();
            return at < line.size() ? line.substr(at + 1) : std::string();
        };
        // Arguments after the required ones may only be a comment.
        auto expect_args = [&](std::size_t n) {
            if (w.size() < n + 1) fail("\"" + cmd + "\" needs " + std::to_string(n) + " argument" + (n > 1 ? "s" : ""));
            if (w.size() > n + 1 && w[n + 1][0] != '#') fail("too many arguments to \"" + cmd + "\"");
        };
        auto number_arg = [&](std::size_t k, long lo, long hi, const char* what) {
            long v = 0;
            if (!parse_int(w[k], lo, hi, v))
                fail("bad " + std::string(what) + " \"" + w[k] + "\" (" + std::to_string(lo) + ".." +
                     std::to_string(hi) + ")");
            return static_cast<int>(v);
        };

        Step s{Op::Move, number, 0, 0, 0, 0, 0, 0, {}};
        if (cmd == "click" || cmd == "right" || cmd == "move") {
            expect_args(2);
            s.op = cmd == "click" ? Op::Click : cmd == "right" ? Op::Right : Op::Move;
            s.a = number_arg(1, 0, width - 1, "x");
            s.b = number_arg(2, 0, height - 1, "y");
            steps_.push_back(s);
        } else if (cmd == "key") {
            expect_args(1);
            s.op = Op::Key;
            if (!key_from_name(w[1], s.ascii, s.scan)) fail("unknown key \"" + w[1] + "\"");
            steps_.push_back(s);
        } else if (cmd == "type") {
            std::string text = rest();
            if (text.empty()) fail("\"type\" needs text");
            for (char c : text) {
                Step k{Op::Key, number, 0, 0, 0, 0, 0, 0, {}};
                if (!key_from_char(c, k.ascii, k.scan)) fail("\"type\" cannot type that character");
                steps_.push_back(k);
            }
        } else if (cmd == "wait") {
            expect_args(1);
            s.op = Op::Wait;
            s.a = number_arg(1, 0, kMaxWaitMs, "time in ms");
            steps_.push_back(s);
        } else if (cmd == "shot") {
            expect_args(1);
            s.op = Op::Shot;
            s.file = w[1];
            steps_.push_back(s);
        } else if (cmd == "text") {
            expect_args(4);
            s.op = Op::Text;
            s.a = number_arg(1, 0, width - 1, "x");
            s.b = number_arg(2, 0, height - 1, "y");
            s.c = number_arg(3, 0, 15, "colour");
            s.d = number_arg(4, 0, (width - s.a) / 8, "count");
            steps_.push_back(s);
        } else {
            fail("unknown command \"" + cmd + "\"");
        }
    }
}

std::unique_ptr<ScriptRunner> ScriptRunner::from_file(MachinePort& machine, const std::string& path) {
    if (path == "-") return std::make_unique<ScriptRunner>(machine, std::cin);
    // A folder opens as a stream that reads nothing: it is no script.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw ScriptError(0, "cannot be read (it is a folder)");
    std::ifstream in(path);
    if (!in) throw ScriptError(0, "cannot be read");
    return std::make_unique<ScriptRunner>(machine, in);
}

bool ScriptRunner::on_idle() {
    if (machine_.now() < wait_until_) return true;
    if (next_ >= steps_.size()) return false;
    run(steps_[next_++]);
    return true;
}

void ScriptRunner::run(const Step& s) {
    switch (s.op) {
    case Op::Move:
    case Op::Click:
    case Op::Right:
        if (!machine_.pointer().fitted) break;  // no driver fitted: the pointer does not exist
        machine_.mouse_move(s.a, s.b);
        if (s.op != Op::Move) {
            int button = s.op == Op::Click ? 0 : 1;
            machine_.mouse_button(button, true);
            machine_.mouse_button(button, false);
        }
        break;
    case Op::Key: machine_.key(s.ascii, s.scan); break;
    case Op::Wait: wait_until_ = machine_.now() + static_cast<nanoseconds>(s.a) * kMillisecond; break;
    case Op::Shot:
        if (!write_screenshot(machine_.frame(), s.file))
            std::fprintf(stderr, "zeb: script line %d: cannot write %s\n", s.line, s.file.c_str());
        break;
    case Op::Text: {
        std::string text = machine_.screen_text(s.a, s.b, s.c, s.d);
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        break;
    }
    }
}

}  // namespace pc
