// The card's input file end to end, as a user gives it: WAV headers that do
// not hold stop the command before the machine starts; a FIFO is a live
// source that start-up never waits for (or, with no writer, silence after a
// notice); /dev/zero and a 1 GB WAV record in the memory a 1 MB file takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "edit_e2e.h"
#include "wav_fixture.h"

namespace {

using namespace edit_e2e;
using e2e::RunResult;
using e2e::TempDir;
using namespace std::chrono_literals;

const std::string kRecordVoice = menu(kRecord, 2);
const std::string kSetRecordRate = menu(kRecord, 1);

// One line on standard error, status 2, and nothing of the program.
TEST(CardInE2e, WavHeadersThatDoNotHoldStopTheCommand) {
    struct Case {
        const char* name;
        wav_fixture::Header header;
        const char* reason;
    };
    auto with = [](auto change) {
        wav_fixture::Header h;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"data length past the end", with([](auto& h) { h.data_size = 1000000; }),
         "its data chunk claims 1000000 bytes where the file holds 100"},
        {"odd block align", with([](auto& h) { h.channels = 2, h.block_align = 3; }),
         "its block align of 3 does not fit 2 channel(s) of 16-bit samples"},
        {"zero channels", with([](auto& h) { h.channels = 0; }), "its header gives 0 channels"},
        {"zero rate", with([](auto& h) { h.rate = 0; }), "its header gives a rate of 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir a;
        const std::string file = a.file("in.wav");
        write_file(file, wav_fixture::wav(c.header, std::string(100, '\0')));
        RunResult r = run_in(a, std::string(kWelcome) + "text 0 0 15 10\n", {"--card-in", file});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zeb: --card-in '" + file + "': its WAV header does not hold (" + c.reason + ")\n");
    }
}

// The writer sends its bytes only once ZEB shows its screen (the script's
// first shot): start-up waits for no writer, and what comes is recorded byte
// for byte.
TEST(CardInE2e, FifoIsALiveSourceThatStartUpDoesNotWaitFor) {
    TempDir a;
    const std::string fifo = a.file("live.raw");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Samples input = noise(20000, 3);
    const std::string up = a.file("up.png");
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {  // until ZEB holds the other end
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(10ms);
        }
        while (!std::filesystem::exists(up) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (fd < 0) return;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fd);
    });
    RunResult r = run_in(
        a, std::string(kWelcome) + "shot " + up + "\n" + kRecordVoice + "wait 1000\nkey SPACE\n" + save_as("REC.VOC"),
        {"--card-in", fifo});
    writer.join();
    expect_clean_end(r);
    Samples rec = saved_samples(a.file("REC.VOC"), 131);
    EXPECT_GE(rec.size(), 7900u);
    EXPECT_LE(rec.size(), 8100u);
    EXPECT_TRUE(rec == Samples(input.begin(), input.begin() + static_cast<long>(rec.size())));
}

// A FIFO nobody writes to: the card waits 3 s for it, says so in one line,
// and records silence; ZEB goes on and ends normally.
TEST(CardInE2e, FifoWithoutWriterRecordsSilenceAfterANotice) {
    TempDir a;
    const std::string fifo = a.file("nobody.raw");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunResult r = run_in(a, std::string(kWelcome) + kRecordVoice + "wait 1000\nkey SPACE\n" + save_as("REC.VOC"),
                         {"--card-in", fifo});
    expect_clean_end(r);
    EXPECT_EQ(r.err, "zeb: --card-in " + fifo + ": nothing arrived for 3 s; the card's input is silent from here\n");
    Samples rec = saved_samples(a.file("REC.VOC"), 131);
    EXPECT_GE(rec.size(), 7900u);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](std::uint8_t b) { return b == 128; }));
}

// A file that opens but cannot be read (/proc/self/mem fails its first read
// with an I/O error): the error is said once, however often the card
// records, and each recording is silence.
TEST(CardInE2e, AReadErrorIsToldOnce) {
    const std::string path = "/proc/self/mem";
    {
        const int fd = open(path.c_str(), O_RDONLY);
        char byte;
        const bool fails = fd >= 0 && read(fd, &byte, 1) < 0;
        if (fd >= 0) close(fd);
        if (!fails) GTEST_SKIP() << path << " reads here";
    }
    TempDir a;
    RunResult r = run_in(a,
                         std::string(kWelcome) + kRecordVoice + "wait 500\nkey SPACE\n" + save_as("ONE.VOC") +
                             menu(kFile, 3) + kRecordVoice + "wait 500\nkey SPACE\n" + save_as("TWO.VOC"),
                         {"--card-in", path, "/IRQ=7"});
    expect_clean_end(r);
    EXPECT_EQ(r.err, "zeb: --card-in " + path +
                         ": cannot be read (Input/output error); the card's input is silent "
                         "from here\n");
    for (const char* name : {"ONE.VOC", "TWO.VOC"}) {
        SCOPED_TRACE(name);
        Samples rec = saved_samples(a.file(name), 131);
        EXPECT_GE(rec.size(), 3900u);
        EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](std::uint8_t b) { return b == 128; }));
    }
}

// Recording at 32258 until 2 MB of memory are full (a minute: 2 MB of raw
// input read, 11 MB of the WAV): from /dev/zero and from a 1 GB WAV (sparse)
// the peak resident set is that of the same recording from a 1 MB file,
// within 8 MB.
class BoundedMemory : public ::testing::Test {
protected:
    // The peak resident set of the run, in KB; `want(i)` is the i-th sample.
    template <typename Want>
    long record_from(const std::string& card_in, Want want) {
        std::filesystem::remove(a.file("REC.VOC"));
        RunResult r = run_in(a,
                             std::string(kWelcome) + kSetRecordRate + entry("32258") + kRecordVoice + "wait 300000\n" +
                                 save_as("REC.VOC"),
                             {"--card-in", card_in, "--memory", "2048"});
        expect_clean_end(r);
        Samples rec = saved_samples(a.file("REC.VOC"), 225);
        EXPECT_GT(rec.size(), 1500000u);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < rec.size(); ++i) wrong += rec[i] != want(i);
        EXPECT_EQ(wrong, 0u) << card_in;
        return r.max_rss_kb;
    }
    // Zeros behind a WAV header (44.1 kHz 16-bit stereo), sparse.
    std::string sparse_wav(const std::string& name, std::uint64_t data_bytes) {
        wav_fixture::Header h;
        h.channels = 2;
        const std::string head = wav_fixture::header(h, data_bytes);
        write_file(a.file(name), head);
        std::filesystem::resize_file(a.file(name), head.size() + data_bytes);
        return a.file(name);
    }
    static constexpr std::size_t kMegabyte = 1 << 20;
    TempDir a;
};

TEST_F(BoundedMemory, DevZeroTakesWhatAOneMegabyteFileTakes) {
    write_file(a.file("small.raw"), std::string(kMegabyte, '\0'));
    const long small = record_from(a.file("small.raw"), [](std::size_t i) { return i < kMegabyte ? 0 : 128; });
    const long zero = record_from("/dev/zero", [](std::size_t) { return 0; });
    EXPECT_LT(zero, small + 8192) << "1 MB file: " << small << " KB, /dev/zero: " << zero << " KB";
}

TEST_F(BoundedMemory, OneGigabyteWavTakesWhatAOneMegabyteWavTakes) {
    const long small = record_from(sparse_wav("small.wav", kMegabyte), [](std::size_t) { return 128; });
    const long huge = record_from(sparse_wav("huge.wav", 1024 * kMegabyte), [](std::size_t) { return 128; });
    EXPECT_LT(huge, small + 8192) << "1 MB WAV: " << small << " KB, 1 GB WAV: " << huge << " KB";
}

}  // namespace
