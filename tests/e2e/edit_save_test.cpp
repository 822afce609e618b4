// File / Save, end to end: the files written, what loads back, the prompts
// and the failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "edit_e2e.h"

namespace {

using namespace edit_e2e;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempDir;

TEST(Save, SeventyThousandSamplesRoundTrip) {
    const Samples samples = noise(70000);
    const std::string file = voc(samples, 156);
    ASSERT_EQ(file.size(), 70033u);
    TempDir a;
    write_file(a.file("IN.VOC"), file);
    RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + save_as("OUT.VOC") + read_panel_name());
    expect_clean_end(r);
    EXPECT_EQ(e2e::read_file(a.file("OUT.VOC")), file);
    // Saving under another name leaves the buffer's name as it was.
    ASSERT_EQ(texts(r).size(), 1u);
    EXPECT_EQ(panel_value(texts(r)[0]), "IN.VOC");

    // The saved file loads back as the same voice, and saves the same again.
    TempDir b;
    write_file(b.file("OUT.VOC"), e2e::read_file(a.file("OUT.VOC")));
    r = run_in(b, std::string(kWelcome) + load_only("OUT.VOC") + read_panel_size() + save_as("BACK.VOC"));
    expect_clean_end(r);
    ASSERT_GE(texts(r).size(), 1u);
    EXPECT_EQ(panel_value(texts(r)[0]), "70000");
    EXPECT_EQ(e2e::read_file(b.file("BACK.VOC")), file);
}

TEST(Save, ZoomedSectionAlone) {
    const Samples samples = noise(64000, 7);
    TempDir a;
    write_file(a.file("IN.VOC"), voc(samples));
    // Ratio 100: columns 100 to 499 are samples 10,000 to 49,999.
    RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kEdit, 1) +
                                "click 500 200\nclick 100 200\n" + save_as("SEC.VOC"));
    expect_clean_end(r);
    EXPECT_EQ(e2e::read_file(a.file("SEC.VOC")), voc(Samples(samples.begin() + 10000, samples.begin() + 50000)));

    TempDir b;
    write_file(b.file("SEC.VOC"), e2e::read_file(a.file("SEC.VOC")));
    r = run_in(b, std::string(kWelcome) + load_only("SEC.VOC") + read_panel_size() + read_time_line());
    expect_clean_end(r);
    ASSERT_EQ(texts(r).size(), 2u);
    EXPECT_EQ(panel_value(texts(r)[0]), "40000");
    EXPECT_EQ(texts(r)[1], "00:00.000-Time index      Data/Graph ratio =  62 to 1      Time index-00:05.000");
}

TEST(Save, EmptyBufferGivesThe33ByteFile) {
    TempDir a;
    RunResult r = run_in(a, std::string(kWelcome) + save_as("E.VOC"));
    expect_clean_end(r);
    EXPECT_EQ(e2e::read_file(a.file("E.VOC")), voc({}, 131));
    EXPECT_EQ(e2e::read_file(a.file("E.VOC")).size(), 33u);
}

TEST(Save, EscapeWritesNothing) {
    const std::string open_error = "ERROR: Error opening output file";
    struct Case {
        const char* name;
        std::string script;
        std::size_t lines;
    };
    const Case cases[] = {
        {"AtTheFirstPrompt", "type X.VOC\nkey ESC\n", 0},
        // A directory that does not exist cannot take the file; the name is
        // asked again and Escape then gives up.
        {"AfterAnOpenError", entry("NODIR\\X.VOC") + read_message(open_error) + kOk + "type Y.VOC\nkey ESC\n", 1},
        {"AfterAnEmptyName", "key ENTER\n" + read_message(open_error) + kOk + "key ESC\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir a;
        write_file(a.file("IN.VOC"), voc(noise(1000)));
        RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kFile, 2) + c.script);
        expect_clean_end(r);
        ASSERT_EQ(texts(r).size(), c.lines);
        if (c.lines) {
            EXPECT_EQ(texts(r)[0], open_error);
        }
        EXPECT_EQ(dir_names(a.path()), std::vector<std::string>{"IN.VOC"});
    }
}

// The name of an existing folder cannot take the file: the open fails with
// its message and the name is asked again (not a save that goes on and then
// cannot replace the folder). Typed as the folder is spelt, in the other
// case, and with an extension as a file's name would have.
TEST(Save, TheNameOfAFolderIsRefusedAndAskedAgain) {
    const std::string open_error = "ERROR: Error opening output file";
    struct Case {
        const char* folder;
        const char* typed;
    };
    for (const Case c : {Case{"SUB", "SUB"}, Case{"SUB", "sub"}, Case{"DIR.VOC", "dir.voc"}}) {
        SCOPED_TRACE(c.typed);
        TempDir a;
        const std::string file = voc(noise(1000), 166);
        write_file(a.file("IN.VOC"), file);
        std::filesystem::create_directory(a.file(c.folder));
        RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kFile, 2) + entry(c.typed) +
                                    read_message(open_error) + kOk + entry("OUT.VOC"));
        expect_clean_end(r);
        ASSERT_EQ(texts(r).size(), 1u);
        EXPECT_EQ(texts(r)[0], open_error);
        EXPECT_EQ(e2e::read_file(a.file("OUT.VOC")), file) << "the name asked again took the file";
        EXPECT_TRUE(std::filesystem::is_directory(a.file(c.folder)));
        EXPECT_TRUE(std::filesystem::is_empty(a.file(c.folder)));
        std::vector<std::string> want{"IN.VOC", "OUT.VOC", c.folder};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dir_names(a.path()), want) << "no temporary left";
    }
}

TEST(Save, ReplacesAnExistingFileAndLeavesNoTemporary) {
    const std::string file = voc(noise(5000, 3), 166);
    TempDir a;
    write_file(a.file("IN.VOC"), file);
    write_file(a.file("OUT.VOC"), std::string(100000, 'x'));
    RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + save_as("out.voc"));
    expect_clean_end(r);
    EXPECT_EQ(e2e::read_file(a.file("OUT.VOC")), file);
    EXPECT_EQ(dir_names(a.path()), (std::vector<std::string>{"IN.VOC", "OUT.VOC"}));
}

// A run of zeb whose files may not grow beyond `limit` bytes, as on a disk
// that fills up: writes past it fail (the signal that would end the process
// is ignored, so the write reports the error instead).
RunResult run_with_file_limit(const TempDir& dir, const std::string& script, rlim_t limit) {
    TempDir scratch;
    std::string script_path = scratch.file("script.txt");
    write_file(script_path, script);
    test_process::Spec spec;
    spec.argv = {ZEB_BINARY, "--script", script_path};
    spec.cwd = dir.path();
    spec.out = test_process::Stream::piped();
    spec.in_child = [limit] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
    };
    test_process::Child child;
    EXPECT_TRUE(child.start(spec));
    RunResult r;
    char buf[4096];
    ssize_t n;
    while (child.out_fd() >= 0 && (n = read(child.out_fd(), buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    child.close_out();
    const int status = child.wait();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

TEST(Save, FailingWriteKeepsTheEarlierFile) {
    const std::string message = "ERROR: Error writing output file, file not saved";
    TempDir a;
    write_file(a.file("IN.VOC"), voc(noise(70000)));
    write_file(a.file("OUT.VOC"), "the earlier file");
    RunResult r = run_with_file_limit(
        a, std::string(kWelcome) + load_only("IN.VOC") + save_as("OUT.VOC") + read_message(message) + kOk, 40000);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(texts(r).size(), 1u) << r.out;
    EXPECT_EQ(texts(r)[0], message);
    EXPECT_EQ(e2e::read_file(a.file("OUT.VOC")), "the earlier file");
    EXPECT_EQ(dir_names(a.path()), (std::vector<std::string>{"IN.VOC", "OUT.VOC"}));
}

}  // namespace
