// The zeb command under a script: read from standard input with "-",
// refused before the program starts when a line is bad, and the same output
// on every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "child_process.h"
#include "platform/dos_fixture.h"

namespace {

struct ZebRun {
    int status;
    std::string out, err;
};

ZebRun run_zeb(const dos_test::TempTree& tree, const std::string& script, const std::string& args) {
    tree.file("script.txt", script);
    const std::string dir = tree.root().string();
    const std::string cmd = "cd " + dir + " && " + ZEB_BINARY + " " + args + " <script.txt >out.txt 2>err.txt";
    const int raw = test_process::shell(cmd);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, tree.read("out.txt"), tree.read("err.txt")};
}

TEST(ScriptBinary, StandardInputDrivesAHeadlessRunTheSameEveryTime) {
    dos_test::TempTree tree;
    const std::string script = "wait 20\ntext 0 0 15 4\nwait 5\n";
    ZebRun first = run_zeb(tree, script, "--script -");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("\n"), std::string::npos);
    ZebRun second = run_zeb(tree, script, "--script -");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, first.out);
}

TEST(ScriptBinary, ABadLineIsRefusedBeforeTheProgramStarts) {
    dos_test::TempTree tree;
    ZebRun r = run_zeb(tree, "wait 10\n\nwiat 10\n", "--script -");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;  // not even the program's banner
    EXPECT_EQ(r.err, "zeb: -: line 3: unknown command \"wiat\"\n");
}

}  // namespace
