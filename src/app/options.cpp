// Host options: parsed and taken out of the argument vector; every argument
// that does not start with "--" is the program's and keeps its place.
#include "options.h"

#include <sys/stat.h>

#include "card_in_file.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace pc {

namespace {

// Accepts plain decimal digits only, nothing before or after them; anything else is nullopt, which
// callers must test before they use the value.
std::optional<long> parse_decimal(std::string_view s) {
    // Nine characters at most: the largest value, 999999999, fits even a 32-bit long, so a long
    // row of digits is turned away before the conversion.
    if (s.empty() || s.size() > 9) return std::nullopt;
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so "220x" leaves end short of the
    // text and is refused. It would take a leading minus, which the digit test on the first
    // character rules out.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isdigit(static_cast<unsigned char>(s[0])))
        return std::nullopt;
    return v;
}

// For messages only: quotes inside the text are not escaped, so the result is not fit for a shell.
std::string in_quotes(std::string_view s) {
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted.push_back('\'');
    quoted.append(s);
    quoted.push_back('\'');
    return quoted;
}

// "--card 220,7": the base port written as in /PORT (210..260, the hex
// digits of 210h..260h) and the interrupt line.
bool parse_card(std::string_view v, Config& c) {
    // The split is at the first comma. A second one, as in "220,7,5", stays in the interrupt part,
    // where parse_decimal refuses it.
    auto comma = v.find(',');
    if (comma == std::string_view::npos) return false;
    auto port = parse_decimal(v.substr(0, comma));
    auto irq = parse_decimal(v.substr(comma + 1));
    if (!port || !irq) return false;
    if (*port < 210 || *port > 260 || *port % 10 != 0) return false;
    if (*irq != 2 && *irq != 3 && *irq != 5 && *irq != 7 && *irq != 10) return false;
    // The config is written only after every check has passed, so a refused value leaves it as it
    // was. Setting card here also means that of --card and --no-card the later one decides whether
    // there is a card.
    c.card = true;
    // The decimal digits are read as hex ones: 220 gives (220 - 200) / 10 = 2, and 0x200 + 2 *
    // 0x10 = 0x220. The multiple-of-10 check above keeps the division exact.
    c.card_port = 0x200 + static_cast<unsigned>((*port - 200) / 10) * 0x10;
    c.card_irq = static_cast<int>(*irq);
    return true;
}

}  // namespace

// One pass from left to right, ending at the first error. The options are then only partly filled
// in, so the caller has to look at ok() before it uses them. --help and --version merely set a
// flag and the pass goes on, so a bad option after them is still reported.
ParsedOptions parse_host_options(const std::vector<std::string>& args) {
    ParsedOptions out;
    HostOptions& o = out.options;
    // argv[0] is kept unparsed, as the program expects its own name first; the loop below
    // therefore starts at 1.
    if (!args.empty()) o.program_args.push_back(args[0]);
    bool options_ended = false;

    // Not a host option: a /QUALIFIER of the program's, or the one file.
    auto program_arg = [&](const std::string& arg) -> bool {
        if (is_qualifier(arg)) {
            o.program_args.push_back(arg);
            return true;
        }
        if (!o.file.empty()) {
            out.error = "zeb: one file at a time: " + in_quotes(o.file) + " and " + in_quotes(arg);
            return false;
        }
        // With an error_code the lookup does not throw. A path that does not exist is simply no
        // folder and is accepted here as the file; whether it exists is looked at later, when the
        // drive is set up.
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            out.error = "zeb: " + in_quotes(arg) + " is a folder; give a VOC file (ZEB starts in its folder)";
            return false;
        }
        o.file = arg;
        return true;
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and goes to program_arg. After "--" everything
        // does, which is how a file whose name starts with a dash can be given.
        if (options_ended || (arg.rfind("--", 0) != 0 && (arg.size() < 2 || arg[0] != '-'))) {
            if (!program_arg(arg)) return out;
            continue;
        }
        if (arg == "-h" || arg == "-V") {  // the short forms of --help and --version
            (arg == "-h" ? o.help : o.version) = true;
            continue;
        }
        // At least two characters, the first a dash, are certain by now, so arg[1] exists. Short
        // options cannot be joined: "-hV" ends here as unknown.
        if (arg[1] != '-') {
            out.error = "zeb: unknown option " + in_quotes(arg) + " (try --help)";
            return out;
        }
        if (arg == "--") {  // everything after it is the program's
            options_ended = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        // Only the first "=" separates name and value, so "--mount=C=/tmp" becomes "--mount" and
        // "C=/tmp".
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        auto fail = [&](const std::string& message) {
            out.error = "zeb: " + message;
            return out;
        };
        auto flag = [&]() { return !has_value; };
        // The value of an option that takes one: after "=" or the next argument.
        auto take_value = [&]() -> bool {
            if (!has_value) {
                // The next argument is taken whatever it looks like: "--script --window" makes
                // "--window" the script's name. Advancing i keeps the loop from reading it again
                // as an option.
                if (i + 1 >= args.size()) return false;
                value = args[++i];
            }
            // An empty value counts as missing, so "--script=" gets the same message as "--script"
            // at the end of the line.
            return !value.empty();
        };

        if (name == "--help" || name == "--version" || name == "--window" || name == "--no-card" ||
            name == "--no-mouse" || name == "--whole-scale") {
            if (!flag()) return fail("option " + in_quotes(name) + " takes no value");
            if (name == "--help")
                o.help = true;
            else if (name == "--version")
                o.version = true;
            else if (name == "--window")
                o.window = true;
            else if (name == "--whole-scale")
                o.whole_scale = true;
            else if (name == "--no-card")
                o.config.card = false;
            else
                o.config.mouse = false;
        } else if (name == "--script" || name == "--card" || name == "--card-in" || name == "--card-out" ||
                   name == "--memory" || name == "--mount") {
            if (!take_value()) return fail("option " + in_quotes(name) + " needs a value");
            if (name == "--script") {
                o.script = value;
            } else if (name == "--card") {
                if (!parse_card(value, o.config))
                    return fail("--card " + in_quotes(value) +
                                ": expected PORT,IRQ with PORT 210..260 (as in /PORT) and IRQ 2, 3, 5, 7 or 10");
            } else if (name == "--card-in") {
                // Checked without waiting for a FIFO's writer; a WAV header
                // that does not hold is refused here, before any machine.
                if (std::string why = check_card_in(value); !why.empty()) return fail(why);
                o.config.card_in = value;
            } else if (name == "--card-out") {
                o.config.card_out = value;
            } else if (name == "--memory") {
                auto kb = parse_decimal(value);
                if (!kb || *kb < Config::kMinMemoryKb || *kb > Config::kMaxMemoryKb)
                    return fail("--memory " + in_quotes(value) + ": expected a size in KB from 64 to 16384");
                o.config.memory_kb = static_cast<unsigned>(*kb);
            } else {  // --mount X=DIR
                // The shortest value that passes has three characters, such as "C=/"; the length
                // is tested first so that both indexes are valid.
                if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
                    return fail("--mount " + in_quotes(value) + ": expected X=DIR with a drive letter A..Z");
                std::string dir = value.substr(2);
                std::error_code ec;
                if (!std::filesystem::is_directory(dir, ec))
                    return fail("--mount " + in_quotes(value) + ": no directory " + in_quotes(dir));
                // Made absolute so that the drive stays on the same directory if the working
                // directory changes later; if that fails, the path is kept as typed.
                std::filesystem::path abs = std::filesystem::absolute(dir, ec);
                char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
                // A repeated letter replaces the earlier mount, and "c" and "C" are the same
                // drive. Upper case also matters to main, which looks for 'C' among the mounts
                // when a file is given.
                std::erase_if(o.config.mounts, [&](const auto& m) { return m.first == letter; });
                o.config.mounts.emplace_back(letter, (ec ? std::filesystem::path(dir) : abs).string());
            }
        } else {
            return fail("unknown option " + in_quotes(name) + " (try --help)");
        }
    }
    // The card's output written over its own input would destroy the input
    // before it is heard: the same file, by any spelling or link, is refused.
    if (!o.config.card_in.empty() && !o.config.card_out.empty()) {
        struct stat in {
        }, outs{};
        // stat follows links, and device and inode together identify a file whatever path leads to
        // it. An output that does not exist yet fails the call and passes, since it cannot be the
        // input. The test stands after the loop because the two options may come in either order.
        if (::stat(o.config.card_in.c_str(), &in) == 0 && ::stat(o.config.card_out.c_str(), &outs) == 0 &&
            in.st_dev == outs.st_dev && in.st_ino == outs.st_ino) {
            out.error = "zeb: --card-in " + in_quotes(o.config.card_in) + " and --card-out " +
                        in_quotes(o.config.card_out) + " are the same file";
            return out;
        }
    }
    return out;
}

bool is_qualifier(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '/' || !std::isalpha(static_cast<unsigned char>(arg[1]))) return false;
    // Without "=", find gives npos and substr returns the whole argument. Cutting the value off
    // lets it hold slashes and dots without making the argument a path.
    const std::string name = arg.substr(0, arg.find('='));
    // The search starts at 1 to pass over the leading slash. "/home/a" and "/song.voc" both fail
    // here and are treated as files.
    if (name.find_first_of("/.", 1) != std::string::npos) return false;
    std::error_code ec;
    // A bare name such as "/tmp" looks like a qualifier, so the host's file system decides: what
    // exists there is a path. A lookup that fails counts as not existing, which leaves the
    // argument to the program.
    return !std::filesystem::exists(arg, ec);
}

// The ranges in this text are written out by hand, as they are in the error messages above. A
// change to the limits in parse_card or to the memory bounds in Config has to be carried over to
// both.
std::string host_usage() {
    return "usage: zeb [OPTIONS] [/PORT=n] [/IRQ=n] [/DMA=n] [FILE.VOC]\n"
           "\n"
           "ZEB, a workstation for digitised voice: record, play, zoom, change the rate\n"
           "and volume, reverse, and load and save Creative Voice (VOC) files.\n"
           "\n"
           "Options:\n"
           "  --script FILE     run headless, taking input from FILE (\"-\" for standard input)\n"
           "  --window          with --script, show the window and run in real time\n"
           "  --whole-scale     the window shows the screen only at whole multiples of its size\n"
           "  --card PORT,IRQ   the card's base port (210..260, as in /PORT) and line (2, 3, 5, 7, 10)\n"
           "  --no-card         the machine has no sound card\n"
           "  --no-mouse        the machine has no mouse driver\n"
           "  --card-in FILE    what the card hears while it records (WAV, or raw unsigned 8 bit)\n"
           "  --card-out FILE   also write every byte the card plays to FILE (raw, unsigned 8 bit)\n"
           "  --memory KB       conventional memory size, 640 by default (64 to 16384)\n"
           "  --mount X=DIR     drive X: is the directory DIR (C: is / unless mounted elsewhere)\n"
           "  -h, --help        this text\n"
           "  -V, --version     the version\n"
           "  --                what follows is no option: the qualifiers and the file\n"
           "\n"
           "FILE.VOC: ZEB starts with drive C: at the file's folder and the file loaded,\n"
           "as if it had been chosen in File / Load.\n"
           "\n"
           "Script commands, one a line (# starts a comment):\n"
           "  click X Y       move the pointer to (X, Y), press and release the left button\n"
           "  right X Y       the same with the right button\n"
           "  move X Y        move the pointer\n"
           "  key NAME        a printable character, or ENTER ESC BACKSPACE TAB SPACE UP DOWN\n"
           "                  LEFT RIGHT HOME END PGUP PGDN INS DEL F1 .. F12\n"
           "  type TEXT       the keys of TEXT, the rest of the line as it stands\n"
           "  wait MS         let MS milliseconds of machine time pass\n"
           "  shot FILE       write the screen (no mouse pointer) to FILE as a PNG\n"
           "  text X Y C N    print the N characters of the 8x8 cells from (X, Y) read in colour C\n"
           "Each command runs when the program next waits for input; when the script\n"
           "ends, ZEB shuts down as after Quit.\n";
}

std::string host_version() { return "ZEB (Velmora / Voice) 1.0A\n"; }

}  // namespace pc
