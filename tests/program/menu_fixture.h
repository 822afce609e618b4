// A machine in graphics mode with the program's menu installed and drawn over
// a patterned screen, for the menu and message window tests.  Input comes
// from a list of steps, one run each time the program waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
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
#include "headless_steps.h"
#include "host.h"
#include "machine.h"
#include "mouse_driver.h"
#include "window/frame.h"
#include "window/window.h"
#include "zeb/zeb.h"

namespace menu_test {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // A fresh machine; unless `install` is false, graphics is started, the
    // program's menu installed and laid out, the screen below the bar filled
    // with a pattern of every colour, and the bar drawn.
    void start(bool install = true) {
        host_.reset();
        steps_.reset();
        machine_.reset();
        machine_ = pc::build_pc(config_);
        steps_ = std::make_unique<headless_steps::Steps>(machine_->port());
        host_ = steps_->make_host();
        machine_->set_host(host_.get());
        program_globals::reset();
        if (!install) return;
        zeb::init_menu();
        for (int y = 14; y < 480; ++y)
            for (int x = 0; x < 640; ++x) zeb::putpixel(x, y, (x / 3 + y) % 16);
        zeb::gms_start_menu();
    }

    void TearDown() override {
        machine_->set_host(nullptr);
        host_.reset();
        steps_.reset();
        machine_.reset();
    }

    // ---- one click handled directly, as the dialog handles it
    void press(int x, int y) {
        machine_->mouse()->host_move(x, y);
        zeb::gms_last_mouse_location = zeb::gms_pack(x, y);
        zeb::gms_process_pending();
    }

    // ---- steps for the waits
    void click(int x, int y) {
        steps_->add([this, x, y] {
            machine_->mouse()->host_move(x, y);
            machine_->mouse()->host_button(0, true);
            machine_->mouse()->host_button(0, false);
        });
    }
    void right(int x, int y) {
        steps_->add([this, x, y] {
            machine_->mouse()->host_move(x, y);
            machine_->mouse()->host_button(1, true);
            machine_->mouse()->host_button(1, false);
        });
    }

    // ---- the screen
    std::vector<std::uint8_t> screen() const {
        const std::uint8_t* p = machine_->graphics()->pixels();
        return std::vector<std::uint8_t>(p, p + pc::kScreenWidth * pc::kScreenHeight);
    }
    int pixel(int x, int y) const { return machine_->graphics()->pixel(x, y); }
    std::string text_at(int x, int y, int colour, int n) const {
        return machine_->graphics()->read_text(x, y, colour, n);
    }

    // Take all of far memory, in blocks released by the fixture's end.
    void exhaust_far_heap() {
        while (zeb::farcoreleft() > 0) {
            void* p = zeb::farmalloc(zeb::farcoreleft());
            if (p == nullptr) break;
        }
        for (std::uint32_t size = 4096; size >= 16; size /= 2)
            while (zeb::farmalloc(size) != nullptr) {}
        ASSERT_EQ(zeb::farmalloc(16), nullptr);
    }

    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<headless_steps::Steps> steps_;  // what drives host_
    std::unique_ptr<pc::Host> host_;
};

}  // namespace menu_test
