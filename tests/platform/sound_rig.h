// A complete PC for the sound devices' tests, built fresh for each test, with
// port access that costs bus time as the program's does, and the helpers to
// program the 8237A and the DSP as a driver would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "audio_in.h"
#include "audio_out.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dma8237.h"
#include "machine.h"
#include "sound_blaster.h"
#include "speaker.h"

namespace sound_rig {

using pc::kMicrosecond;
using pc::kMillisecond;

class SoundTest : public ::testing::Test {
protected:
    void TearDown() override { machine_.reset(); }

    void build(pc::Config config = {}) {
        config.mouse = false;
        config_ = config;
        machine_.reset();
        machine_ = pc::build_pc(config_);
    }
    pc::Machine& m() { return *machine_; }
    pc::Dma8237& dma() { return *machine_->dma(); }
    pc::SoundBlaster& dsp() { return *machine_->sound_blaster(); }

    // One bus cycle each, as the program's inportb/outportb.
    std::uint8_t in(std::uint16_t port) {
        m().advance(kMicrosecond);
        return m().ports().read(port);
    }
    void out(std::uint16_t port, std::uint8_t value) {
        m().advance(kMicrosecond);
        m().ports().write(port, value);
    }
    // Lets machine time pass, then delivers a pending interrupt.
    void run_for(pc::nanoseconds dt) {
        m().advance(dt);
        m().sync();
    }
    void run_until(pc::nanoseconds t) { run_for(t - m().now()); }

    // Puts a routine on the vector of `line` that counts its interrupts,
    // acknowledges the DSP by reading `ack_port` and ends the interrupt at
    // the controllers; opens the line at the controllers.
    int* count_interrupts(int line, std::uint16_t ack_port = 0x22E) {
        auto counter = std::make_shared<int>(0);
        counters_.push_back(counter);
        const int vector = line < 8 ? 8 + line : 0x70 + line - 8;
        m().set_vector(vector, m().register_builtin([this, counter, ack_port, line] {
            ++*counter;
            m().ports().read(ack_port);
            if (line >= 8) m().ports().write(0xA0, 0x20);
            m().ports().write(0x20, 0x20);
        }));
        const int master_bit = line < 8 ? line : 2;
        m().ports().write(0x21, m().ports().read(0x21) & ~(1 << master_bit));
        if (line >= 8) m().ports().write(0xA1, m().ports().read(0xA1) & ~(1 << (line - 8)));
        return counter.get();
    }

    // Resets the DSP at `base` and reads its answer.
    std::uint8_t reset_dsp(std::uint16_t base = 0x220) {
        out(base + 6, 1);
        run_for(kMillisecond);
        out(base + 6, 0);
        run_for(kMillisecond);
        return in(base + 0xA);
    }
    // A byte to the DSP after waiting at most 1000 status reads; false if it
    // never showed ready.
    bool send(std::uint8_t value, std::uint16_t base = 0x220, int* reads = nullptr) {
        int n = 0;
        std::uint8_t status;
        do {
            status = in(base + 0xC);
            ++n;
        } while (status >= 0x80 && n < 1000);
        if (reads) *reads = n;
        if (status >= 0x80) return false;
        out(base + 0xC, value);
        return true;
    }
    // Channel 1 for `length` bytes at physical `address`; mode 49h (memory
    // to card) or 45h (card to memory).
    void program_channel1(std::uint32_t address, std::uint32_t length, std::uint8_t mode) {
        out(0x0A, 0x05);
        out(0x0C, 0x00);
        out(0x0B, mode);
        out(0x02, address & 0xFF);
        out(0x02, (address >> 8) & 0xFF);
        out(0x83, (address >> 16) & 0xFF);
        out(0x03, (length - 1) & 0xFF);
        out(0x03, ((length - 1) >> 8) & 0xFF);
        out(0x0A, 0x01);
    }
    // 40h tc, then 14h or 24h with length - 1.
    void start_block(std::uint8_t command, std::uint32_t length, std::uint8_t tc = 131) {
        ASSERT_TRUE(send(0x40));
        ASSERT_TRUE(send(tc));
        ASSERT_TRUE(send(command));
        ASSERT_TRUE(send((length - 1) & 0xFF));
        ASSERT_TRUE(send(((length - 1) >> 8) & 0xFF));
    }
    std::uint16_t read_count1() {
        std::uint8_t lo = in(0x03);
        std::uint8_t hi = in(0x03);
        return static_cast<std::uint16_t>(lo | hi << 8);
    }
    bool line_requested(int line) const { return (machine_->pic().irr(line / 8) >> (line % 8)) & 1; }

    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
    std::vector<std::shared_ptr<int>> counters_;
};

inline std::string temp_path(const std::string& name) { return scratch::path_for("sound", name); }

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace sound_rig
