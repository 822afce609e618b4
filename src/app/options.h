// The host options of the zeb command (GNU style, before or among the
// program's own /QUALIFIERS), parsed and taken out of the argument vector
// before the program sees it.
#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace pc {

struct HostOptions {
    Config config;
    std::string script;  // --script FILE ("-" = standard input); "" = none
    bool window = false; // --window
    bool whole_scale = false;  // --whole-scale
    bool help = false;
    bool version = false;
    // The program's arguments: argv[0] first, then everything that is not a
    // host option, in order.
    std::vector<std::string> program_args;
};

// The result of parsing: the options, or the one-line message of the first
// option that is unknown or malformed ("zeb: ..." without line end).
struct ParsedOptions {
    HostOptions options;
    std::string error;  // "" = all good
    bool ok() const { return error.empty(); }
};

ParsedOptions parse_host_options(const std::vector<std::string>& args);

// --help text and --version line (each ends with a line end).
std::string host_usage();
std::string host_version();

}  // namespace pc
