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
#include "folder_snapshot.h"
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

// Folder C:\ holds LOCKED\, which this user cannot use: mode 000 (neither
// listed nor searched), 644 (listed, not searched: its names would show
// without their kinds), 311 (searched, not listed).  Its list is LOCKED\ and
// ..\ (window x0 276, y0 203, [Cancel] from y 287): LOCKED\ is highlighted
// and takes one click.  DOS refuses to go in, with the access message, and
// the list of C:\ comes again.
TEST(BadFolder, AFolderThatCannotBeUsedSaysAccessDeniedAndTheUserStays) {
    const std::string setpriv = find_tool("setpriv");
    for (mode_t mode : {0000, 0644, 0311}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        e2e::TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const std::string locked = dir.file("LOCKED");
        fs::create_directories(locked);
        std::ofstream(locked + "/HIDDEN.VOC") << "never listed";
        const folder_snapshot::Folder before = folder_snapshot::snapshot(dir.path());
        ASSERT_EQ(chmod(locked.c_str(), mode), 0);

        // As root every folder can be used: the run is then made as an
        // unprivileged user.  Checked before the run: that user can run zeb
        // and cannot both list and search the folder.
        e2e::RunOptions o;
        if (geteuid() == 0) {
            if (setpriv.empty()) GTEST_SKIP() << "running as root without setpriv";
            o.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
            const std::string as_nobody = setpriv + " --reuid=65534 --regid=65534 --clear-groups -- ";
            if (test_process::shell(as_nobody + "test -x " ZEB_BINARY) != 0)
                GTEST_SKIP() << "the unprivileged user cannot run " ZEB_BINARY;
            if (test_process::shell(as_nobody + "test -r " + locked + " -a -x " + locked) == 0)
                GTEST_SKIP() << "the unprivileged user can use " << locked;
        } else if (access(locked.c_str(), R_OK | X_OK) == 0) {
            GTEST_SKIP() << "mode " << mode << " does not keep this user out of " << locked;
        }

        const std::string message = "ERROR: Access denied, the directory cannot be read";
        // The script comes on standard input: the unprivileged user cannot
        // read the test's own folders.
        o.use_script = false;
        o.args = {"--script", "-", "--mount", "C=" + dir.path()};
        o.cwd = dir.path();
        o.stdin_text = "click 10 400\n" + file_load() +
                       "text 284 209 15 7\n"  // LOCKED\, highlighted
                       "click 300 213\n" +    // chosen
                       message_text(message) +
                       "click 10 10\n"
                       "text 284 209 15 7\n"  // the list of C:\ again: LOCKED\ highlighted
                       "text 284 221 0 3\n"   // and ..\ under it
                       "click 300 290\n" +    // [Cancel]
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
        EXPECT_EQ(l[2], "LOCKED\\");
        EXPECT_EQ(l[3], "..\\");
        EXPECT_EQ(trim(l[5]), "Buffer        : NONAME");  // nothing was loaded

        // Change Dir the same: the message, the prompt again (Esc), and the
        // Load list after it is still that of C:\.
        ASSERT_EQ(chmod(locked.c_str(), mode), 0);
        o.stdin_text = "click 10 400\n" + file_change_dir() + "type locked\nkey ENTER\n" + message_text(message) +
                       "click 10 10\nkey ESC\n" + file_load() + "text 284 209 15 7\nclick 300 290\n";
        r = e2e::run_zeb(o);
        chmod(locked.c_str(), 0700);
        EXPECT_EQ(r.status, 0) << r.err;
        l = r.lines();
        ASSERT_GE(l.size(), 2u) << r.out << r.err;
        EXPECT_EQ(l[0], message);
        EXPECT_EQ(l[1], "LOCKED\\");
        EXPECT_EQ(folder_snapshot::snapshot(dir.path()), before);
    }
}

}  // namespace

namespace {

// Started in a folder this user may search but not list (mode 311), ZEB
// returns there at its end as ever: the folder it started in is always
// taken back, though it would not be entered from elsewhere.
TEST(BadFolder, TheFolderZebStartedInIsTakenBackAtTheEnd) {
    e2e::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string here = dir.file("HERE");
    fs::create_directories(here);
    ASSERT_EQ(chmod(here.c_str(), 0311), 0);
    e2e::RunOptions o;
    if (geteuid() == 0) {
        const std::string setpriv = find_tool("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "running as root without setpriv";
        o.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        const std::string as_nobody = setpriv + " --reuid=65534 --regid=65534 --clear-groups -- ";
        if (test_process::shell(as_nobody + "test -x " ZEB_BINARY) != 0)
            GTEST_SKIP() << "the unprivileged user cannot run " ZEB_BINARY;
        if (test_process::shell(as_nobody + "test -r " + here) == 0)
            GTEST_SKIP() << "the unprivileged user can list " << here;
    } else if (access(here.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "mode 311 does not keep this user from listing " << here;
    }
    o.use_script = false;
    o.args = {"--script", "-", "--mount", "C=" + dir.path()};
    o.cwd = here;
    o.stdin_text = "click 10 400\n";
    e2e::RunResult r = e2e::run_zeb(o);
    chmod(here.c_str(), 0700);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
