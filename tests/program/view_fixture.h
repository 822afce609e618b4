// A machine with graphics and a mouse for the display, window and playback
// code, driven by a list of steps that run one each time the program waits
// for input (clicks, keys, waits and checks of the screen).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
#include "host.h"
#include "common/keys.h"
#include "headless_steps.h"
#include "machine.h"
#include "mouse_driver.h"
#include "voicelib/blaster.h"
#include "window/window.h"
#include "zeb/zeb.h"

namespace view_test {

// A test queues steps, then calls program code that waits for input; each wait runs the next step,
// so steps must be queued before the call that uses them up.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A fresh machine in graphics mode with the mouse handler installed, the
    // card configured at 220h line 7, and the shell's state as after start-up.
    void start() {
        // Destroys the old machine before the new one is built, so two never exist at once when a
        // test calls start() for each case of a table.
        machine_.reset();
        machine_ = pc::build_pc(config_);
        steps_ = std::make_unique<headless_steps::Steps>(machine_->port());
        host_ = steps_->make_host();
        machine_->set_host(host_.get());

        int driver = zeb::DETECT, mode = 0;
        zeb::registerbgidriver(zeb::EGAVGA_driver);
        zeb::initgraph(&driver, &mode, "");
        // A failed ASSERT leaves only start(). From SetUp that also skips the test body, but a
        // test that calls start() itself carries on.
        ASSERT_EQ(zeb::graphresult(), zeb::grOk);
        ASSERT_EQ(zeb::mouse_detect(), 1);
        std::uint32_t handler = zeb::far_address(zeb::mou_handler);
        zeb::set_event_handler(2, static_cast<int>(zeb::far_segment(handler)),
                               static_cast<int>(zeb::far_offset(handler)));
        // The program's globals outlive the machine, so they are reset here, ahead of the card,
        // buffer and rate settings made below.
        program_globals::reset();
        if (config_.card) {
            zeb::sb_set_ibm_port(2);
            zeb::sb_set_irq_interrupt(config_.card_irq);
            zeb::init_blaster();
        }
        zeb::sb_set_buffer(1);
        zeb::sb_set_sampling_rate(8000, 1);
    }

    void TearDown() override {
        // The machine lets go of the host before the host is destroyed.
        if (machine_) machine_->set_host(nullptr);
        host_.reset();
        steps_.reset();
        machine_.reset();
    }

    pc::Machine& m() { return *machine_; }
    pc::Graphics& g() { return *machine_->graphics(); }
    headless_steps::Steps& steps() { return *steps_; }

    // ---- steps
    void step(std::function<void()> action, long wait_ms = 0) { steps_->add(std::move(action), wait_ms); }
    // The move comes first so that the press happens at (x, y). Press and release share one step,
    // so a click uses up one wait.
    void click(int x, int y) {
        step([this, x, y] {
            machine_->mouse()->host_move(x, y);
            machine_->mouse()->host_button(0, true);
            machine_->mouse()->host_button(0, false);
        });
    }
    // The name is looked up when the key is queued, so an unknown one fails here and adds no step.
    void key(const std::string& name) {
        std::uint8_t ascii = 0, scan = 0;
        ASSERT_TRUE(pc::key_from_name(name, ascii, scan)) << name;
        step([this, ascii, scan] { machine_->keyboard().push(ascii, scan); });
    }
    // Each character is its own step: "42" takes two waits.
    void type(const std::string& text) {
        for (char c : text) {
            std::uint8_t ascii = 0, scan = 0;
            ASSERT_TRUE(pc::key_from_char(c, ascii, scan)) << c;
            step([this, ascii, scan] { machine_->keyboard().push(ascii, scan); });
        }
    }
    void wait(long ms) { step(nullptr, ms); }

    // ---- the screen
    std::string text_at(int x, int y, int colour, int n) const {
        return machine_->graphics()->read_text(x, y, colour, n);
    }
    // Returns a copy, row by row, so a picture taken before a call can be compared with the one
    // after it.
    std::vector<std::uint8_t> screen() const {
        const std::uint8_t* p = machine_->graphics()->pixels();
        return std::vector<std::uint8_t>(p, p + pc::kScreenWidth * pc::kScreenHeight);
    }
    int pixel(int x, int y) const { return machine_->graphics()->pixel(x, y); }

    // ---- the voice in buffer 1
    unsigned char* put_voice(const std::vector<std::uint8_t>& samples, std::uint8_t code = 131) {
        auto* block = static_cast<unsigned char*>(zeb::farmalloc(static_cast<std::uint32_t>(samples.size())));
        EXPECT_NE(block, nullptr);
        // ASSERT needs a void function, hence EXPECT and an explicit return.
        if (block == nullptr) return nullptr;
        std::memcpy(block, samples.data(), samples.size());
        zeb::vr[1].far_ptr = zeb::vr[1].huge_ptr = block;
        zeb::vr[1].voice_length = static_cast<std::uint32_t>(samples.size());
        // The default 131 stands for 1000000 / (256 - 131) = 8000 samples per second.
        zeb::vr[1].sampling_code = code;
        zeb::vr[1].pack_init = zeb::vr[1].pack_cont = 0x14;
        // Clears the zoom, so a test that wants a zoomed section sets it after this call.
        zeb::vr[1].zoom_ptr = nullptr;
        zeb::vr[1].zoom_length = 0;
        return block;
    }

    // Read only by start(): a test that changes it must call start() again, as SetUp has already
    // built a machine.
    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<headless_steps::Steps> steps_;  // what drives host_
    std::unique_ptr<pc::Host> host_;
};

}  // namespace view_test
