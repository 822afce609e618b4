// The one child-process type of the tests: it signals only a live child it
// started, and a process group only when it made that group.  Each refusal
// is checked with a sentinel, a process of the test's own that a stray
// signal (to -1, to 0, to our own group, to a group id the child did not
// make) would reach and that must outlive the refused call.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

using test_process::Child;
using test_process::Spec;
using test_process::Stream;
using namespace std::chrono_literals;

// A process that lives for a minute unless something signals it.
void start_sentinel(Child& sentinel) { ASSERT_TRUE(sentinel.start({"sleep", "60"})); }

// Still running a moment after whatever was sent.
bool survives(Child& sentinel) { return sentinel.wait_for(300ms) == -2; }

// The process group of `pid` as /proc tells it (0 when it is gone, or a zombie).
pid_t group_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto paren = all.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream rest(all.substr(paren + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    return state == 'Z' ? 0 : static_cast<pid_t>(pgrp);
}

// True once `pid` is gone or a zombie, within `limit`.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (group_of(pid) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A child that has ended, however that was seen (or one never started),
// takes no signal: nothing is sent anywhere, and it says so.
TEST(ChildProcess, AnEndedChildSignalsNothing) {
    struct Case {
        const char* what;
        bool start;
        void (*end)(Child&);
    } cases[] = {
        {"never started", false, [](Child&) {}},
        {"reaped by wait_for", true, [](Child& c) { EXPECT_EQ(c.wait_for(5s), 0); }},
        {"reaped by running", true,
         [](Child& c) {
             for (int i = 0; i < 500 && c.running(); ++i) std::this_thread::sleep_for(10ms);
             EXPECT_FALSE(c.running());
         }},
        {"reaped by wait", true, [](Child& c) { EXPECT_TRUE(WIFEXITED(c.wait())); }},
        {"ended, not yet reaped", true, [](Child& c) { EXPECT_TRUE(c.wait_stopped()); }},
        {"killed and reaped", true,
         [](Child& c) {
             ASSERT_TRUE(c.signal(SIGKILL));
             EXPECT_EQ(c.wait_for(5s), -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child sentinel;
        start_sentinel(sentinel);
        Child child;
        if (c.start) {
            ASSERT_TRUE(child.start({"sleep", "0.05"}));
            c.end(child);
        }
        for (const int sig : {SIGTERM, SIGKILL, SIGSTOP, SIGCONT}) {
            EXPECT_FALSE(child.signal(sig)) << sig;
            EXPECT_FALSE(child.signal_group(sig)) << sig;
        }
        child.stop();
        child.interrupt_and_stop();
        EXPECT_FALSE(child.wait_stopped());
        EXPECT_EQ(child.pid(), -1);
        EXPECT_TRUE(survives(sentinel)) << "a refused signal reached the sentinel";
        EXPECT_TRUE(sentinel.signal(SIGTERM));
        EXPECT_EQ(sentinel.wait_for(5s), -1);
    }
}

// The same calls on a live child reach it, and it alone.
TEST(ChildProcess, ALiveChildTakesItsSignalAndNoOtherProcessDoes) {
    Child sentinel;
    start_sentinel(sentinel);
    Child child;
    ASSERT_TRUE(child.start({"sleep", "60"}));
    ASSERT_TRUE(child.signal(SIGSTOP));
    EXPECT_TRUE(child.wait_stopped());
    EXPECT_TRUE(child.running()) << "a stopped child is still ours";
    ASSERT_TRUE(child.signal(SIGTERM));
    EXPECT_TRUE(child.signal(SIGCONT));
    EXPECT_EQ(child.wait_for(5s), -1);
    EXPECT_TRUE(WIFSIGNALED(child.status()));
    EXPECT_EQ(WTERMSIG(child.status()), SIGTERM);
    EXPECT_TRUE(survives(sentinel));
}

// A process group is signalled only when the Child made it.  A child that
// makes a group of its own (setsid) is a group leader too, but not by our
// hand: signal_group refuses it, and signal() still reaches the child.
TEST(ChildProcess, OnlyAGroupItMadeIsSignalledAsOne) {
    if (!test_process::have("setsid")) GTEST_SKIP() << "setsid is not installed";
    Child sentinel;
    start_sentinel(sentinel);

    Child own;
    ASSERT_TRUE(own.start({"setsid", "sleep", "60"}));
    for (int i = 0; i < 500 && group_of(own.pid()) != own.pid(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(group_of(own.pid()), own.pid()) << "setsid did not make a group";
    EXPECT_FALSE(own.signal_group(SIGTERM));
    EXPECT_EQ(own.wait_for(300ms), -2) << "a group the Child did not make was signalled";

    Child plain;
    ASSERT_TRUE(plain.start({"sleep", "60"}));
    EXPECT_FALSE(plain.signal_group(SIGTERM)) << "no group of its own";
    EXPECT_EQ(plain.wait_for(300ms), -2);
    EXPECT_TRUE(survives(sentinel));

    EXPECT_TRUE(own.signal(SIGTERM));
    EXPECT_EQ(own.wait_for(5s), -1);
}

// A group it made is ended whole, also what is left of it once the leader
// has ended (the unreaped leader keeps the group's id for it).
TEST(ChildProcess, AGroupItMadeIsEndedWhole) {
    struct Case {
        const char* what;
        const char* script;  // starts a grandchild, writes its id
    } cases[] = {
        {"the leader waiting", "sleep 60 & echo $!; wait"},
        {"the leader ended", "sleep 60 & echo $!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child sentinel;
        start_sentinel(sentinel);
        Child leader;
        Spec spec;
        spec.argv = {"sh", "-c", c.script};
        spec.out = Stream::piped();
        spec.own_group = true;
        ASSERT_TRUE(leader.start(spec));
        std::string line;
        char ch;
        while (read(leader.out_fd(), &ch, 1) == 1 && ch != '\n') line += ch;
        const pid_t grandchild = static_cast<pid_t>(std::atol(line.c_str()));
        ASSERT_GT(grandchild, 1) << line;
        EXPECT_EQ(group_of(grandchild), leader.pid());
        leader.stop();
        EXPECT_EQ(leader.pid(), -1);
        EXPECT_TRUE(ends_within(grandchild, 5000ms)) << "the grandchild outlived its group's end";
        EXPECT_TRUE(survives(sentinel));
    }
}

// What the child is given: arguments, environment set and unset, folder,
// streams (standard error shared with the output's file), and its status;
// a program that cannot run ends with 127.
TEST(ChildProcess, StartsWithItsFolderEnvironmentAndStreams) {
    const std::string dir = scratch::fresh_dir().string();
    setenv("ZEB_CHILD_UNSET", "still here", 1);
    Spec spec;
    spec.argv = {"sh", "-c", "echo \"$ZEB_CHILD_SET/${ZEB_CHILD_UNSET-unset}/$1\"; pwd; echo oops >&2; exit 3", "sh",
                 "an argument"};
    spec.env = {{"ZEB_CHILD_SET", "set"}};
    spec.unset = {"ZEB_CHILD_UNSET"};
    spec.cwd = dir;
    spec.out = spec.err = Stream::to_file(dir + "/out");
    Child child;
    ASSERT_TRUE(child.start(spec));
    EXPECT_EQ(child.wait_for(5s), 3);
    std::ifstream in(dir + "/out");
    const std::string out((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(out, "set/unset/an argument\n" + dir + "\noops\n");
    unsetenv("ZEB_CHILD_UNSET");

    ASSERT_TRUE(child.start({"/nonexistent/program"}));
    EXPECT_EQ(child.wait_for(5s), 127);
    Spec nowhere;
    nowhere.argv = {"true"};
    nowhere.cwd = "/nonexistent/folder";
    ASSERT_TRUE(child.start(nowhere));
    EXPECT_EQ(child.wait_for(5s), 126);
    EXPECT_FALSE(child.start(Spec{})) << "no program";
}

TEST(ChildProcess, ShellCommandsAndTools) {
    EXPECT_TRUE(test_process::have("sh"));
    EXPECT_FALSE(test_process::have("zeb-no-such-tool"));
    EXPECT_FALSE(test_process::have("."));
    const int status = test_process::shell("exit 7");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(test_process::capture("printf 'a\\nb'; exit 1"), "a\nb");
}

}  // namespace
