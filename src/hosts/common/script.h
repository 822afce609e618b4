// The script of a headless (or scripted windowed) run: one command a line,
// read and checked completely when the runner is made, then run one command
// each time the program waits for input.
//
//   click X Y | right X Y | move X Y | key NAME | type TEXT | wait MS
//   shot FILE | text X Y C N          # comments; blank lines are skipped
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"

namespace pc {

// A line of the script that is not a command: what() names the line.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message);
    int line() const { return line_; }

private:
    int line_;
};

class ScriptRunner {
public:
    // Reads the whole script; throws ScriptError on the first bad line.
    ScriptRunner(MachinePort& machine, std::istream& in);
    // The same, from a file ("-" for standard input); throws ScriptError
    // (line 0) when the file cannot be read.
    static std::unique_ptr<ScriptRunner> from_file(MachinePort& machine, const std::string& path);

    // Called each time the program waits for input.  Runs the next command
    // unless a `wait` is still running; false once the script has ended (the
    // last command ran at an earlier call and any wait after it is over).
    bool on_idle();

    bool finished() const { return next_ >= steps_.size() && machine_.now() >= wait_until_; }

    // One step of the script.  `type` becomes one Key step per character
    // (one key per wait for input, so the BIOS buffer never overflows), a
    // click a Click step.
    enum class Op { Move, Click, Right, Key, Wait, Shot, Text };
    struct Step {
        Op op;
        int line;
        int a = 0, b = 0, c = 0, d = 0;    // coordinates, ms, colour, count
        std::uint8_t ascii = 0, scan = 0;  // Key
        std::string file;                  // Shot
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    void run(const Step& step);

    MachinePort& machine_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    nanoseconds wait_until_ = 0;
};

}  // namespace pc
