// Host options: what they set, what passes through to the program, and the
// one-line refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "child_process.h"
#include "platform/dos_fixture.h"
#include "options.h"

namespace {

using Args = std::vector<std::string>;

// Puts the program's own name in front, because the parser takes the whole argument list with that
// name first. Program arguments therefore start with "zeb", and a list of one element means
// nothing was passed through. The list is taken by value, so the tables of cases stay unchanged.
pc::ParsedOptions parse(Args rest) {
    rest.insert(rest.begin(), "zeb");
    return pc::parse_host_options(rest);
}

TEST(HostOptions, GoodOptionsSetTheConfigAndLeaveTheProgramItsArguments) {
    // The tree comes before the table because the paths made in it are captured by reference in
    // some checks, and the mounted folder and the input file have to exist when the options are
    // parsed.
    dos_test::TempTree tree;
    const std::string dir = tree.dir("drive_d").string();
    const std::string in = tree.file("in.raw", "abc").string();
    struct Case {
        Args args;
        std::function<void(const pc::HostOptions&)> check;
    } cases[] = {
        {{},
         [](const pc::HostOptions& o) {
             // With no arguments at all, these are the defaults the other cases depart from.
             EXPECT_TRUE(o.script.empty());
             EXPECT_FALSE(o.window);
             EXPECT_TRUE(o.config.card);
             EXPECT_EQ(o.config.card_port, 0x220u);
             EXPECT_EQ(o.config.card_irq, 7);
             EXPECT_TRUE(o.config.mouse);
             EXPECT_EQ(o.config.memory_kb, 640u);
             EXPECT_TRUE(o.config.mounts.empty());
         }},
        {{"--script", "run.txt", "--window"},
         [](const pc::HostOptions& o) {
             EXPECT_EQ(o.script, "run.txt");
             EXPECT_TRUE(o.window);
         }},
        {{"--script=-"}, [](const pc::HostOptions& o) { EXPECT_EQ(o.script, "-"); }},
        {{"--card", "210,2"},
         [](const pc::HostOptions& o) {
             // The port is read as hexadecimal without a prefix and the IRQ as decimal: "210,2"
             // gives 0x210 and 2, and "260,10" below gives 0x260 and 10, not 16.
             EXPECT_EQ(o.config.card_port, 0x210u);
             EXPECT_EQ(o.config.card_irq, 2);
         }},
        {{"--card=260,10"},
         [](const pc::HostOptions& o) {
             EXPECT_EQ(o.config.card_port, 0x260u);
             EXPECT_EQ(o.config.card_irq, 10);
         }},
        {{"--no-card", "--no-mouse"},
         [](const pc::HostOptions& o) {
             EXPECT_FALSE(o.config.card);
             EXPECT_FALSE(o.config.mouse);
         }},
        {{"--memory", "64"}, [](const pc::HostOptions& o) { EXPECT_EQ(o.config.memory_kb, 64u); }},
        {{"--memory=16384"}, [](const pc::HostOptions& o) { EXPECT_EQ(o.config.memory_kb, 16384u); }},
        {{"--card-in", in, "--card-out", "out.raw"},
         [&](const pc::HostOptions& o) {
             // The input file was created above, since a missing one is refused; the output name
             // is accepted although nothing has created it.
             EXPECT_EQ(o.config.card_in, in);
             EXPECT_EQ(o.config.card_out, "out.raw");
         }},
        {{"--mount", "d=" + dir, "--mount=D=" + dir, "--mount", "E=" + dir},
         [&](const pc::HostOptions& o) {
             // The drive letter is folded to upper case, so "d=" and "D=" share one entry and
             // three mounts leave two. In "--mount=D=..." only the first "=" ends the option's
             // name; the second belongs to the value.
             ASSERT_EQ(o.config.mounts.size(), 2u);  // a drive mounted twice: the last one counts
             EXPECT_EQ(o.config.mounts[0].first, 'D');
             EXPECT_EQ(o.config.mounts[0].second, dir);
             EXPECT_EQ(o.config.mounts[1].first, 'E');
         }},
        {{"--help"}, [](const pc::HostOptions& o) { EXPECT_TRUE(o.help); }},
        {{"--version"}, [](const pc::HostOptions& o) { EXPECT_TRUE(o.version); }},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_TRUE(r.ok()) << r.error;
        c.check(r.options);
        // Host options are consumed together with their values, so the program sees only its name.
        EXPECT_EQ(r.options.program_args, Args{"zeb"});
    }
}

TEST(HostOptions, ProgramArgumentsPassThroughInOrder) {
    auto r = parse({"/PORT=220", "--no-card", "/IRQ=7", "--script", "s.txt", "file.voc", "--", "/DMA=1"});
    ASSERT_TRUE(r.ok()) << r.error;
    // Of the eight words, "--no-card" and "--script s.txt" go to the host, "file.voc" becomes the
    // file and "--" disappears. The three qualifiers keep their order, the one after "--"
    // included.
    EXPECT_EQ(r.options.program_args, (Args{"zeb", "/PORT=220", "/IRQ=7", "/DMA=1"}));
    EXPECT_EQ(r.options.file, "file.voc");
    EXPECT_EQ(r.options.script, "s.txt");
    // After "--" an option's name is the file's.
    r = parse({"--", "--window"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.options.window);
    EXPECT_EQ(r.options.file, "--window");
    EXPECT_EQ(r.options.program_args, Args{"zeb"});
}

// What is a qualifier for the program and what is the file: a qualifier is
// "/" and a letter, with no "/" or "." before any "=", that names nothing on
// the host.  -h and -V are --help and --version.
TEST(HostOptions, TheFileIsTheArgumentThatIsNoQualifier) {
    dos_test::TempTree tree;
    const std::string voc = tree.file("tone.voc", "x").string();
    // Shape alone does not decide: "/tmp" looks like a qualifier but exists on the host, so it is
    // a path. "/PORT=0x2.2" and "/PORT=a/b" stay qualifiers because their "." and "/" come after
    // the "=".
    struct Case {
        std::string arg;
        bool qualifier;
    } cases[] = {
        {"/PORT=220", true}, {"/port=220", true}, {"/IRQ", true}, {"/PORT220", true},  {"/PORT=0x2.2", true},
        {"/PORT=a/b", true}, {"/tmp", false},     {"/", false},   {"/1", false},       {"/a.voc", false},
        {"/a/b.voc", false}, {"tone.voc", false}, {voc, false},   {"PORT=220", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(pc::is_qualifier(c.arg), c.qualifier);
        auto r = parse({c.arg});
        // Neither is a qualifier, so both are taken as the file and then fail because a folder
        // cannot be one.
        if (c.arg == "/tmp" || c.arg == "/") {  // folders: refused
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error;
        // Anything else becomes the file exactly as typed, and it need not exist: parsing accepts
        // "/a/b.voc" too.
        EXPECT_EQ(r.options.file, c.qualifier ? "" : c.arg);
        // Two means "zeb" and the qualifier; one means "zeb" alone.
        EXPECT_EQ(r.options.program_args.size(), c.qualifier ? 2u : 1u);
    }
    auto r = parse({"-h"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.help);
    EXPECT_FALSE(r.options.version);
    r = parse({"-V"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.version);
    EXPECT_FALSE(r.options.help);
}

TEST(HostOptions, BadOptionsAreNamedInOneLine) {
    dos_test::TempTree tree;
    // Several cases sit just outside what is accepted: 63 and 16385 next to the memory limits 64
    // and 16384, and ports 200 and 270 next to 210 and 260. The twenty-digit number does not fit
    // in 64 bits and must be refused, not wrapped into range.
    struct Case {
        Args args;
        const char* names;  // a part of the message
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--Script", "x"}, "--Script"},
        {{"--script"}, "--script"},
        {{"--script="}, "--script"},
        {{"--memory"}, "--memory"},
        {{"--memory", "63"}, "63"},
        {{"--memory", "16385"}, "16385"},
        {{"--memory", "640k"}, "640k"},
        {{"--memory", "-640"}, "-640"},
        {{"--memory", "99999999999999999999"}, "--memory"},
        {{"--card", "200,7"}, "200,7"},
        {{"--card", "270,7"}, "270,7"},
        {{"--card", "225,7"}, "225,7"},
        {{"--card", "220,4"}, "220,4"},
        {{"--card", "220"}, "220"},
        {{"--card", "220,"}, "220,"},
        {{"--card", "0x220,7"}, "0x220,7"},
        {{"--mount", "C"}, "--mount"},
        {{"--mount", "CD=/"}, "CD=/"},
        {{"--mount", "1=/"}, "1=/"},
        {{"--mount", "D=" + (tree.root() / "missing").string()}, "missing"},
        {{"--mount", "D=" + tree.file("plain").string()}, "plain"},
        {{"--card-in", (tree.root() / "nothing.wav").string()}, "nothing.wav"},
        {{"--window=yes"}, "--window"},
        {{"--help=1"}, "--help"},
        {{"-x"}, "'-x'"},
        {{"-help"}, "-help"},
        {{"-hV"}, "-hV"},
        {{"a.voc", "b.voc"}, "one file at a time"},
        {{"a.voc", "/IRQ=7", "b.voc"}, "'b.voc'"},
        {{tree.root().string()}, "is a folder"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        ASSERT_FALSE(r.ok()) << c.args[0];
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.error.rfind("zeb: ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.names), std::string::npos) << r.error;
        // The message carries no newline, not even at its end; the command's output is where the
        // single line break is counted.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// The command answers --help, --version and bad options before building any
// machine: status 0 with text on stdout, or status 2 with one line on stderr.
TEST(HostOptions, TheCommandAnswersAndExits) {
    // An empty expected text is found in any output, so it demands nothing; silence on stdout for
    // the failing cases is checked separately below.
    struct Case {
        const char* args;
        int status;
        const char* out_has;
        const char* err_has;
    } cases[] = {
        {"--help", 0, "--mount X=DIR", ""},
        {"--version", 0, "ZEB (Velmora / Voice) 1.0A", ""},
        {"--bogus", 2, "", "zeb: unknown option '--bogus'"},
        {"--memory 10", 2, "", "--memory"},
        {"-h", 0, "--mount X=DIR", ""},
        {"-V", 0, "ZEB (Velmora / Voice) 1.0A", ""},
        {"-q", 2, "", "zeb: unknown option '-q'"},
        {"one.voc two.voc", 2, "", "zeb: one file at a time"},
        {"/", 2, "", "is a folder"},
    };
    dos_test::TempTree tree;
    for (const auto& c : cases) {
        const std::string out = (tree.root() / "out").string(), err = (tree.root() / "err").string();
        // Each pass truncates and reuses the same two capture files. Input comes from /dev/null,
        // so the command cannot sit waiting on a terminal.
        const std::string cmd = std::string(ZEB_BINARY) + " " + c.args + " >" + out + " 2>" + err + " </dev/null";
        int raw = test_process::shell(cmd);
        // The result is a raw wait status, not the exit code: an exit with 2 arrives as 512 on
        // Linux. The code may be extracted only once a normal exit is established.
        ASSERT_TRUE(WIFEXITED(raw)) << c.args;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.args;
        std::string o = tree.read("out"), e = tree.read("err");
        EXPECT_NE(o.find(c.out_has), std::string::npos) << c.args << ": " << o;
        EXPECT_NE(e.find(c.err_has), std::string::npos) << c.args << ": " << e;
        if (c.status != 0) {
            EXPECT_TRUE(o.empty()) << o;
            // Exactly one newline means one complete line, neither unterminated nor followed by a
            // usage text.
            EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
        }
    }
}

}  // namespace
