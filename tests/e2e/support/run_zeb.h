// Runs the real zeb binary for end-to-end tests: arguments, a script, a
// working directory and an environment, with a time limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RunOptions {
    // Arguments after the program name: host options and qualifiers.
    std::vector<std::string> args;
    // The script text.  Written to a temporary file and passed first as
    // "--script FILE" unless use_script is false.
    std::string script;
    bool use_script = true;
    // Working directory of the run; empty: the test's own.
    std::string cwd;
    // Variables added to (or replacing those of) the test's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // Standard input of the run (empty: end of input at once).
    std::string stdin_text;
    // A command the binary is run under, with its arguments (for example
    // setpriv to run as another user); empty: the binary itself.
    std::vector<std::string> wrapper;
    // The run is killed after this long; RunResult::timed_out says so.
    int timeout_ms = 60000;
};

struct RunResult {
    int status = -1;  // exit status; -1 when killed by a signal or the time limit
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
    long max_rss_kb = 0;  // the run's peak resident set
    std::string out;      // standard output
    std::string err;      // standard error
    // The lines of standard output (the script's `text` commands print one each).
    std::vector<std::string> lines() const;
};

RunResult run_zeb(const RunOptions& options);
// The common case: a script and optional further arguments.
RunResult run_zeb_script(const std::string& script, const std::vector<std::string>& args = {});

// A fresh empty directory for one test, under the system's temporary
// directory; removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace e2e
