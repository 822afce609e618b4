// /PORT and /IRQ through the real binary: each accepted value selects the
// base port or interrupt line it names. The machine's card sits at one port
// and line; a voice is played, and what reached the card and whether its end
// was heard tell where the program looks for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_e2e.h"

namespace {

using namespace edit_e2e;
using e2e::RunResult;
using e2e::TempDir;

// Plays a short voice with the card at `card_port` and /PORT=`qualifier`;
// gives what the card played. /IRQ is given too, so no probe of the line
// sends a byte of its own.
std::string played(const char* card_port, const char* qualifier, const Samples& voice) {
    TempDir a;
    write_file(a.file("IN.VOC"), voc(voice));
    RunResult r = run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kPlay, 1) + "wait 400\n",
                         {"--card", std::string(card_port) + ",7", "--card-out", a.file("out.raw"),
                          std::string("/PORT=") + qualifier, "/IRQ=7"});
    expect_clean_end(r);
    return e2e::read_file(a.file("out.raw"));
}

TEST(PortQualifier, EachValueSelectsTheBasePortItNames) {
    const Samples voice = noise(800, 21);
    const std::string whole(voice.begin(), voice.end());
    struct Case {
        const char* value;
        const char* neighbour;  // a card one step away: not the port named
    };
    const Case cases[] = {{"210", "220"}, {"220", "230"}, {"230", "240"},
                          {"240", "250"}, {"250", "260"}, {"260", "250"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(played(c.value, c.value, voice), whole) << "card at the port named";
        EXPECT_EQ(played(c.neighbour, c.value, voice), "") << "card at " << c.neighbour << ": not the port named";
    }
}

// Just outside the accepted values on each side, and between two of them:
// refused with the message, whatever card is there.
TEST(PortQualifier, ValuesBesideTheAcceptedOnesAreRefused) {
    for (const char* value : {"200", "209", "211", "245", "259", "261", "270"}) {
        SCOPED_TRACE(value);
        RunResult r = e2e::run_zeb_script(kWelcome, {"--card", "220,7", std::string("/PORT=") + value, "/IRQ=7"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Invalid port number in /PORT qualifier");
    }
}

// /IRQ the same way: the card's end of block reaches the program only on the
// line named. Played through on the right line, the playing prompt is gone
// when the voice ends; with the card on another line the end is never heard
// and the prompt stays (the script's end then stops the run). One test per
// line, each of two runs, so that no one test needs the time of ten.
struct IrqCase {
    const char* value;
    const char* neighbour;
};
void PrintTo(const IrqCase& c, std::ostream* os) { *os << "/IRQ=" << c.value; }

class IrqQualifier : public ::testing::TestWithParam<IrqCase> {};

TEST_P(IrqQualifier, EachValueSelectsTheLineItNames) {
    const Samples voice = noise(800, 22);
    const IrqCase& c = GetParam();
    for (bool same : {true, false}) {
        SCOPED_TRACE(std::string("/IRQ=") + c.value + (same ? ", card on that line" : ", card on the neighbour"));
        TempDir a;
        write_file(a.file("IN.VOC"), voc(voice));
        RunResult r =
            run_in(a, std::string(kWelcome) + load_only("IN.VOC") + menu(kPlay, 1) + "wait 400\n" + "text 10 35 12 7\n",
                   {"--card", std::string("220,") + (same ? c.value : c.neighbour), "--card-out", a.file("out.raw"),
                    "/PORT=220", std::string("/IRQ=") + c.value});
        expect_clean_end(r);
        EXPECT_EQ(e2e::read_file(a.file("out.raw")), std::string(voice.begin(), voice.end()));
        ASSERT_EQ(texts(r).size(), 1u);
        EXPECT_EQ(texts(r)[0], same ? "       " : "PLAYING");
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, IrqQualifier,
                         ::testing::Values(IrqCase{"2", "3"}, IrqCase{"3", "5"}, IrqCase{"5", "7"}, IrqCase{"7", "10"},
                                           IrqCase{"10", "7"}),
                         [](const auto& info) { return std::string("Irq") + info.param.value; });

// With the card on another line than /IRQ names, the end of a block is never
// heard: a playback of 0.125 s still shows its prompt at 0.9 s, and after a
// bounded wait (here 1 s, the floor over four times the block) it has ended
// by 1.4 s with the message, every byte played.  A recording the same: it ends with the
// message and keeps what the card stored, the input's first bytes.
TEST(WrongIrq, EndsPlayingAndRecordingWithTheMessage) {
    const std::string message = "ERROR: Sound card interrupt not found, use /IRQ";
    {
        SCOPED_TRACE("playing");
        const Samples voice = noise(1000, 23);
        TempDir a;
        write_file(a.file("IN.VOC"), voc(voice));
        RunResult r =
            run_in(a,
                   std::string(kWelcome) + load_only("IN.VOC") + menu(kPlay, 1) + "wait 900\n" + "text 10 35 12 7\n" +
                       "wait 500\n" + read_message(message) + read_message_fill(message) + kOk + "text 10 35 12 7\n" +
                       menu(kPlay, 1) + "wait 300\ntext 10 35 12 7\n",
                   {"--card", "220,5", "--card-out", a.file("out.raw"), "/PORT=220", "/IRQ=7"});
        expect_clean_end(r);
        std::vector<std::string> t = texts(r);
        ASSERT_EQ(t.size(), 5u) << r.out;
        EXPECT_EQ(t[0], "PLAYING");
        EXPECT_EQ(t[1], message);
        EXPECT_EQ(t[2], "?") << "yellow on red";
        EXPECT_EQ(t[3], "       ");
        EXPECT_EQ(t[4], "PLAYING");  // played again, as the user asked
        const std::string whole(voice.begin(), voice.end());
        EXPECT_EQ(e2e::read_file(a.file("out.raw")), whole + whole);
    }
    {
        SCOPED_TRACE("recording");
        const Samples input = noise(300000, 24);
        TempDir a;
        write_file(a.file("in.raw"), std::string(input.begin(), input.end()));
        RunResult r = run_in(a,
                             std::string(kWelcome) + menu(kRecord, 2) + "wait 1000\n" + read_prompt(12) +
                                 "wait 60000\n" + read_message(message) + read_message_fill(message) + kOk +
                                 read_prompt(12) + read_panel_size() + save_as("REC.VOC"),
                             {"--card", "220,5", "--card-in", a.file("in.raw"), "/PORT=220", "/IRQ=7"});
        expect_clean_end(r);
        std::vector<std::string> t = texts(r);
        ASSERT_EQ(t.size(), 5u) << r.out;
        EXPECT_EQ(t[0].substr(0, 12), "RECORDING...");
        EXPECT_EQ(t[1], message);
        EXPECT_EQ(t[2], "?") << "yellow on red";
        EXPECT_EQ(t[3], std::string(60, ' '));
        Samples rec = saved_samples(a.file("REC.VOC"), 131);
        EXPECT_GT(rec.size(), 8000u);  // the first block, up to its page's end
        EXPECT_LE(rec.size(), 65536u);
        EXPECT_EQ(panel_value(t[4]), std::to_string(rec.size()));
        EXPECT_TRUE(rec == Samples(input.begin(), input.begin() + static_cast<long>(rec.size())));
    }
}

// Beside the accepted lines, and 9 (where line 2 arrives on an AT): refused.
TEST(IrqQualifierRefusal, ValuesBesideTheAcceptedOnesAreRefused) {
    for (const char* value : {"1", "4", "6", "8", "9", "11"}) {
        SCOPED_TRACE(value);
        RunResult r = e2e::run_zeb_script(kWelcome, {"--card", "220,7", "/PORT=220", std::string("/IRQ=") + value});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Invalid IRQ number in /IRQ qualifier");
    }
}

}  // namespace
