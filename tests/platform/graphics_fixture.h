// A machine with its video devices, in graphics mode, for the graphics and
// mouse tests; built fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "graphics.h"
#include "graphics_device.h"
#include "machine.h"

class GraphicsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        config_.card = false;
        machine_ = pc::build_pc(config_);
        int driver = zeb::DETECT, mode = 0;
        ASSERT_GE(zeb::registerbgidriver(zeb::EGAVGA_driver), 0);
        zeb::initgraph(&driver, &mode, "");
        ASSERT_EQ(zeb::graphresult(), zeb::grOk);
    }

    pc::Graphics& g() { return *machine_->graphics(); }
    int px(int x, int y) { return g().pixel(x, y); }

    // Pixels of colour c inside the inclusive rectangle.
    int count(int c, int x1 = 0, int y1 = 0, int x2 = pc::kScreenWidth - 1, int y2 = pc::kScreenHeight - 1) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += px(x, y) == c;
        return n;
    }

    // A busy picture: every colour in diagonal stripes.
    void stripes() {
        for (int y = 0; y < pc::kScreenHeight; ++y)
            for (int x = 0; x < pc::kScreenWidth; ++x) zeb::putpixel(x, y, (x + y) / 3 % 16);
    }

    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
};
