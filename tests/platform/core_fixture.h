// A bare machine (the core parts only, no sound or video devices) for the
// core's tests, built fresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "machine.h"

class CoreMachine : public ::testing::Test {
protected:
    void SetUp() override { machine_ = std::make_unique<pc::Machine>(config_); }
    pc::Machine& m() { return *machine_; }
    pc::Memory& mem() { return machine_->memory(); }
    pc::PicPair& pic() { return machine_->pic(); }

    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
};
