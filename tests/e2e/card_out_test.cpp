// The card's output file when it cannot take what the card plays, through
// the real program: a FIFO without a reader, /dev/full, a full disk, a
// reader that leaves, the card's own input named again, and a standard
// output whose reader has gone.  Each run loads a voice, plays it and then
// saves it: nothing about the output file may stop that save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "edit_e2e.h"
#include "folder_snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace edit_e2e;
using e2e::RunResult;
using e2e::TempDir;
using folder_snapshot::snapshot;

std::string bytes_of(const Samples& s) { return std::string(s.begin(), s.end()); }

// Load IN.VOC, play it through (virtual time: its 25 s pass in a moment),
// save it as OUT.VOC.
std::string play_and_save(std::size_t samples) {
    const int ms = static_cast<int>(samples / 8 + 1000);
    return std::string(kWelcome) + load_only("IN.VOC") + menu(kPlay, 1) + "wait " + std::to_string(ms) + "\n" +
           save_as("OUT.VOC");
}

std::string stopped_line(const std::string& path, const std::string& why) {
    return "zeb: --card-out " + path + ": cannot be written (" + why +
           "); the card's output is not written from here\n";
}

// Each failure: one line naming the file and the reason, status 0, and the
// save after the playback made.
TEST(CardOut, AWriteThatFailsStopsTheOutputWithOneLineAndZebGoesOn) {
    const Samples voice = noise(200000, 31);
    {
        SCOPED_TRACE("/dev/full");
        TempDir a;
        write_file(a.file("IN.VOC"), voc(voice));
        RunResult r = run_in(a, play_and_save(voice.size()), {"--card-out", "/dev/full", "/IRQ=7"});
        expect_clean_end(r);
        EXPECT_EQ(r.err, stopped_line("/dev/full", "No space left on device"));
        EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
    }
    {
        SCOPED_TRACE("a reader that leaves after 100 bytes");
        TempDir a;
        write_file(a.file("IN.VOC"), voc(voice));
        const std::string fifo = a.file("out.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The reader is there before the run (opened without waiting for
        // its writer), takes 100 bytes and goes.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0);
        std::string got;
        std::thread reader([&] {
            char buf[100];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (got.size() < 100 && std::chrono::steady_clock::now() < end) {
                const ssize_t n = read(fd, buf, 100 - got.size());
                if (n > 0)
                    got.append(buf, static_cast<std::size_t>(n));
                else if (n == 0)  // no writer yet
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                else
                    break;
            }
            close(fd);
        });
        // SIGPIPE as a shell leaves it (the default), whatever the harness's.
        const auto before = signal(SIGPIPE, SIG_DFL);
        RunResult r = run_in(a, play_and_save(voice.size()), {"--card-out", fifo, "/IRQ=7"});
        signal(SIGPIPE, before);
        reader.join();
        expect_clean_end(r);
        EXPECT_NE(r.signal, SIGPIPE);
        EXPECT_EQ(r.err, stopped_line(fifo, "its reader has gone"));
        EXPECT_EQ(got, bytes_of(voice).substr(0, 100));
        EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
    }
    {
        SCOPED_TRACE("a reader that stays and takes nothing");
        TempDir a;
        write_file(a.file("IN.VOC"), voc(voice));
        const std::string fifo = a.file("out.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RunResult r = run_in(a, play_and_save(voice.size()), {"--card-out", fifo, "/IRQ=7"});
        close(fd);
        expect_clean_end(r);
        EXPECT_EQ(r.err, stopped_line(fifo, "its reader took nothing for 3 s"));
        EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
    }
}

// A disk with 4 KB for 20,000 played bytes (a tmpfs of one page in this
// test's own mount namespace): the file holds what fitted, the line says
// the disk is full, the save elsewhere is made.
TEST(CardOut, AFullDiskIsSaidAndTheFileKeepsWhatFitted) {
    TempDir disk, a;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.path().c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const Samples voice = noise(20000, 32);
    write_file(a.file("IN.VOC"), voc(voice));
    const std::string out = disk.file("out.raw");
    RunResult r = run_in(a, play_and_save(voice.size()), {"--card-out", out, "/IRQ=7"});
    const std::string held = e2e::read_file(out);
    umount2(disk.path().c_str(), MNT_DETACH);
    expect_clean_end(r);
    EXPECT_EQ(r.err, stopped_line(out, "No space left on device"));
    EXPECT_EQ(held, bytes_of(voice).substr(0, 4096));
    EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
}

// A FIFO that nobody reads: said in one line, the start not held, the
// bytes dropped, and the save made.
TEST(CardOut, AFifoWithoutAReaderNeverHoldsTheStart) {
    const Samples voice = noise(20000, 33);
    TempDir a;
    write_file(a.file("IN.VOC"), voc(voice));
    const std::string fifo = a.file("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    e2e::RunOptions o;
    o.cwd = a.path();
    o.script = play_and_save(voice.size());
    o.args = {"--card-out", fifo, "/IRQ=7"};
    o.timeout_ms = 20000;
    RunResult r = e2e::run_zeb(o);
    expect_clean_end(r);
    EXPECT_EQ(r.err, "zeb: --card-out " + fifo +
                         ": a FIFO without a reader; what the card plays is written once one opens it\n");
    EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
}

// The card's input named again as its output, by any spelling or link: the
// command is refused before anything is opened, the input as it was.  Two
// different files are taken.
TEST(CardOut, TheCardsInputAsItsOutputIsRefused) {
    TempDir a;
    write_file(a.file("in.raw"), "the input, kept");
    fs::create_directories(a.file("sub"));
    fs::create_symlink("in.raw", a.file("link.raw"));
    ASSERT_EQ(link(a.file("in.raw").c_str(), a.file("hard.raw").c_str()), 0);
    const folder_snapshot::Folder before = snapshot(a.path());
    for (const std::string& out : {a.file("in.raw"), a.file("sub/../in.raw"), a.file("link.raw"), a.file("hard.raw")}) {
        SCOPED_TRACE(out);
        RunResult r = run_in(a, kWelcome, {"--card-in", a.file("in.raw"), "--card-out", out});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zeb: --card-in '" + a.file("in.raw") + "' and --card-out '" + out + "' are the same file\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(a.path()), before);
    }
    RunResult r = run_in(a, kWelcome, {"--card-in", a.file("in.raw"), "--card-out", a.file("other.raw")});
    expect_clean_end(r);
    EXPECT_EQ(e2e::read_file(a.file("in.raw")), "the input, kept");
}

// Standard output a pipe whose reader has gone before the run writes to it
// (SIGPIPE as the test harness may leave it: the default): the run ends as
// usual, its save made, and says once that its output was lost.
TEST(CardOut, AStandardOutputWhoseReaderHasGoneNeverEndsTheRun) {
    const Samples voice = noise(8000, 34);
    TempDir a, scratch;
    write_file(a.file("IN.VOC"), voc(voice));
    write_file(scratch.file("script.txt"), play_and_save(voice.size()) + "text 1 390 15 30\n");
    test_process::Spec spec;
    spec.argv = {ZEB_BINARY, "--script", scratch.file("script.txt"), "/IRQ=7"};
    spec.cwd = a.path();
    spec.out = test_process::Stream::piped();
    spec.err = test_process::Stream::to_file(scratch.file("err.txt"));
    spec.in_child = [] { signal(SIGPIPE, SIG_DFL); };
    test_process::Child child;
    ASSERT_TRUE(child.start(spec));
    child.close_out();
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(e2e::read_file(scratch.file("err.txt")),
              "zeb: standard output cannot be written (its reader has gone)\n");
    EXPECT_TRUE(saved_samples(a.file("OUT.VOC"), 131) == voice);
}

}  // namespace
