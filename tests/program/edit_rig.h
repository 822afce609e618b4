// A PC for one in-process test of the edit commands: graphics on, the mouse
// handler installed, the card configured at 220h on line 7, buffer 1 empty
// at 8000 samples per second, and a script that plays the user's part while
// the command waits for input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "mouse/mouse.h"
#include "program_globals.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "graphics.h"
#include "graphics_device.h"
#include "hosts.h"
#include "host.h"
#include "machine.h"
#include "common/script.h"
#include "voicelib/blaster.h"
#include "zeb/zeb.h"

namespace edit_rig {

class Rig {
public:
    explicit Rig(const std::string& script, pc::Config config = {}) {
        machine_ = pc::build_pc(config);
        std::istringstream in(script);
        auto runner = std::make_unique<pc::ScriptRunner>(machine_->port(), in);
        script_ = runner.get();
        host_ = pc::make_headless_host(machine_->port(), std::move(runner));
        machine_->set_host(host_.get());

        // The program's globals outlive a machine: start each case afresh.
        program_globals::reset();

        EXPECT_EQ(zeb::gms_init_menu(), 0);
        zeb::sb_set_ibm_port(2);  // 220h
        zeb::sb_set_irq_interrupt(config.card_irq);
        zeb::init_blaster();
        zeb::sb_set_buffer(1);
        zeb::sb_set_sampling_rate(8000, 1);
        zeb::draw_scope();
    }

    ~Rig() {
        // Nothing of this case's voice or card outlives its machine (and heap).
        program_globals::reset();
    }

    pc::Machine& machine() { return *machine_; }
    bool script_done() const { return script_->finished(); }

    // Buffer 1 holding these samples, shown as after a load.
    unsigned char* load(const std::vector<std::uint8_t>& samples) {
        std::uint32_t n = static_cast<std::uint32_t>(samples.size());
        auto* p = static_cast<unsigned char*>(zeb::farmalloc(n == 0 ? 16 : n));
        EXPECT_NE(p, nullptr);
        if (n != 0) std::memcpy(p, samples.data(), n);
        zeb::vr[1].far_ptr = zeb::vr[1].huge_ptr = p;
        zeb::vr[1].voice_length = n;
        zeb::vr[1].pack_init = zeb::vr[1].pack_cont = 0x14;
        if (n != 0) zeb::display_voice(1);
        zeb::display_info(1);
        return p;
    }

    std::vector<std::uint8_t> samples() const {
        const unsigned char* p = zeb::vr[1].far_ptr;
        return p ? std::vector<std::uint8_t>(p, p + zeb::vr[1].voice_length) : std::vector<std::uint8_t>{};
    }

    // What the screen shows at (x, y) in colour c, n cells.
    std::string text(int x, int y, int colour, int n) const { return machine_->graphics()->read_text(x, y, colour, n); }

private:
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<pc::Host> host_;
    pc::ScriptRunner* script_ = nullptr;
};

// The script lines that read the error window of this text while it is up
// (the window is centred; its text row is 221 with the default font): the
// text in yellow, then one cell of the margin left of it in red, which reads
// "?" (every pixel of the cell set) where the window is filled red and " "
// where it is not.  What they print is shown(message).
inline std::string read_message(const std::string& message) {
    int w2 = 8 * static_cast<int>(message.size()) + 80;
    int w = w2 >= 144 ? w2 : 144;
    int x0 = (639 - w) / 2;
    int x = x0 + w / 2 - w2 / 2 + 40;
    return "text " + std::to_string(x) + " 221 14 " + std::to_string(message.size()) + "\n" + "text " +
           std::to_string(x0 + 16) + " 221 4 1\n";
}
inline std::string shown(const std::string& message) { return message + "\n?\n"; }

// Acknowledge a message window.
inline const char* const kOk = "click 320 240\n";

}  // namespace edit_rig
