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
    std::string script;        // --script FILE ("-" = standard input); "" = none
    bool window = false;       // --window
    bool whole_scale = false;  // --whole-scale
    bool help = false;
    bool version = false;
    // The program's arguments: argv[0] first, then its /QUALIFIERS, in order.
    std::vector<std::string> program_args;
    // A VOC file to open at start ("" = none): the one argument that is
    // neither a host option nor a /QUALIFIER, as given.
    std::string file;
};

// The result of parsing: the options, or the one-line message of the first
// option that is unknown or malformed, of a second file or of a folder
// ("zeb: ..." without line end).
struct ParsedOptions {
    HostOptions options;
    std::string error;  // "" = all good
    bool ok() const { return error.empty(); }
};

ParsedOptions parse_host_options(const std::vector<std::string>& args);

// Whether an argument is one of the program's /QUALIFIERS rather than a file:
// "/", a letter, and up to any "=" no other "/" or "." ("/PORT=220", "/irq",
// "/PORT220"), and no such file or folder exists on the host.
bool is_qualifier(const std::string& arg);

// --help text and --version line (each ends with a line end).
std::string host_usage();
std::string host_version();

}  // namespace pc
