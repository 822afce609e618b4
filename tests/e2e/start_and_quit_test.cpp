// The program's start and end through the real binary: qualifiers, the exit
// status and the banner after Quit and after a script that ran out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/run_zeb.h"

namespace {

const std::string kBanner = "ZEB (Velmora / Voice) 1.0A - digitised voice workstation\n";

// Closes the welcome window, opens File and chooses Quit (row 6, y 83-95).
const std::string kQuit = "click 5 5\nclick 60 5\nclick 100 85\nclick 100 85\n";

TEST(StartAndQuit, BadQualifierValuesPrintOneMessageAndExit1) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"/PORT=225"}, "Invalid port number in /PORT qualifier"},
        {{"/PORT=225", "/IRQ=4"}, "Invalid port number in /PORT qualifier"},
        {{"/IRQ=4", "/PORT=225"}, "Invalid port number in /PORT qualifier"},  // /PORT is read first
        {{"/PORT=0"}, "Invalid port number in /PORT qualifier"},
        {{"/PORT=-7"}, "Invalid port number in /PORT qualifier"},
        {{"/PORT=65756"}, "Invalid port number in /PORT qualifier"},  // no 16-bit wrap to 220
        {{"/IRQ=4"}, "Invalid IRQ number in /IRQ qualifier"},
        {{"/IRQ=0"}, "Invalid IRQ number in /IRQ qualifier"},
        {{"/IRQ=7", "/DMA=2"}, "Invalid dma channel in /DMA qualifier"},
        {{"/DMA=2"}, "Invalid dma channel in /DMA qualifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        e2e::RunResult r = e2e::run_zeb_script(kQuit, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.message);  // through printf, no line end, nothing else
    }
}

TEST(StartAndQuit, MalformedQualifiersCountAsNotGiven) {
    // Without a card, detection fails: a qualifier that counts as not given
    // leaves the port to detection, one that is given skips it.
    struct {
        std::vector<std::string> args;
        bool port_given;
    } cases[] = {
        {{"/port=220"}, false},
        {{"/PORT=0x220"}, false},
        {{"/PORT"}, false},
        {{"/PORT=-1"}, false},
        {{"/PORTX=220"}, false},
        {{"/PORT=220"}, true},
        {{"/PORT=220", "/IRQ=7", "/DMA=1"}, true},
        {{"VOICE.VOC", "/PORT=260", "/DMA=0", "/IRQ=10"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--no-card"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        e2e::RunResult r = e2e::run_zeb_script(kQuit, args);
        EXPECT_EQ(r.out.find("qualifier"), std::string::npos) << r.out;
        if (c.port_given) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, kBanner);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out.find(kBanner), std::string::npos) << r.out;
        }
    }
}

TEST(StartAndQuit, QuitEndsTheRunWithStatus0AndTheBanner) {
    // Nothing after Quit runs: the text line would be printed otherwise.
    e2e::RunResult r = e2e::run_zeb_script(kQuit + "text 48 4 0 4\nwait 1000\n");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "");
}

TEST(StartAndQuit, AScriptThatEndsShutsDownAsQuitDoes) {
    const char* scripts[] = {
        "",                                                      // ends in the welcome window
        "click 5 5\n",                                           // ends at the menu
        "click 5 5\nclick 60 5\nwait 50\n",                      // ends with a pull-down open
        "click 5 5\nclick 320 5\nclick 320 20\nclick 320 20\n",  // ends in an error message
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        e2e::RunResult r = e2e::run_zeb_script(script);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kBanner);
    }
}

TEST(StartAndQuit, NoMouseDriverEndsWithItsMessage) {
    e2e::RunResult r = e2e::run_zeb_script(kQuit, {"--no-mouse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR: Cannot initialize mouse, please install mouse driver");
}

}  // namespace
