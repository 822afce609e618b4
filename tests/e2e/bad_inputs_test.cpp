// Inputs that are not what they claim, through the real program: a folder
// or endless input given as the script, and a folder that cannot be read
// chosen in Load.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "support/run_zeb.h"
#include "view_voc.h"

namespace {

namespace fs = std::filesystem;
using namespace view_e2e;

TEST(BadScript, AFolderIsRefusedAsAMissingFileIs) {
    e2e::TempDir dir;
    fs::create_directories(dir.file("SCRIPTS"));
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"a missing file", dir.file("NONE.TXT"), "cannot be read"},
        {"a folder", dir.file("SCRIPTS"), "cannot be read (it is a folder)"},
        // Endless input without line ends: refused at the line limit.
        {"/dev/zero", "/dev/zero", "line 1: longer than 65536 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::RunOptions o;
        o.use_script = false;
        o.args = {"--script", c.path};
        o.cwd = dir.path();
        e2e::RunResult r = e2e::run_zeb(o);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zeb: " + c.path + ": " + c.message + "\n");
        EXPECT_EQ(r.out, "");  // the program never started: no banner
    }
}

std::string find_tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string p = std::string(dir) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Folder C:\ holds LOCKED\, mode 000.  Its list is LOCKED\ and ..\ (window
// x0 276, y0 203): LOCKED\ is highlighted and takes one click.  An
// unreadable folder's list is ..\ alone (x0 278, y0 221, [Cancel] from y 269).
TEST(BadFolder, AnUnreadableFolderSaysAccessDeniedAndLeavesTheWayBack) {
    e2e::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string locked = dir.file("LOCKED");
    fs::create_directories(locked);
    std::ofstream(locked + "/HIDDEN.VOC") << "never listed";
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);

    // As root every folder can be read: the run is then made as an
    // unprivileged user.  Checked before the run: that user can run zeb and
    // cannot read the folder.
    e2e::RunOptions o;
    if (geteuid() == 0) {
        const std::string setpriv = find_tool("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "running as root without setpriv";
        o.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        const std::string as_nobody = setpriv + " --reuid=65534 --regid=65534 --clear-groups -- ";
        if (test_process::shell(as_nobody + "test -x " ZEB_BINARY) != 0)
            GTEST_SKIP() << "the unprivileged user cannot run " ZEB_BINARY;
        if (test_process::shell(as_nobody + "test -r " + locked + " -o -x " + locked) == 0)
            GTEST_SKIP() << "the unprivileged user can read " << locked;
    } else if (access(locked.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "mode 000 does not keep this user out of " << locked;
    }

    const std::string message = "ERROR: Access denied, the directory cannot be read";
    // The script comes on standard input: the unprivileged user cannot read
    // the test's own folders.
    o.use_script = false;
    o.args = {"--script", "-", "--mount", "C=" + dir.path()};
    o.cwd = dir.path();
    o.stdin_text = "click 10 400\n" + file_load() +
                   "text 284 209 15 7\n"       // LOCKED\, highlighted
                   "click 300 213\n" +         // chosen
                   message_text(message) +
                   "click 10 10\n"
                   "text 286 227 15 3\n"       // the list again: ..\ alone
                   "text 286 239 0 7\n"        // and nothing under it
                   "click 300 275\n" +         // [Cancel]
                   panel_text();
    e2e::RunResult r = e2e::run_zeb(o);
    chmod(locked.c_str(), 0700);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
    std::vector<std::string> l = r.lines();
    ASSERT_GE(l.size(), 6u) << r.out << r.err;
    EXPECT_EQ(l[0], "LOCKED\\");
    EXPECT_EQ(l[1], message);
    EXPECT_EQ(l[2], "..\\");
    EXPECT_EQ(trim(l[3]), "");
    EXPECT_EQ(trim(l[5]), "Buffer        : NONAME");  // nothing was loaded
}

}  // namespace
