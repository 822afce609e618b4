// Test rig of the voice library: a fresh PC per test with the card where the
// case wants it, the library's globals cleared, and a tap that records every
// access to chosen ports while passing it on to the device behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "machine.h"
#include "voicelib/blaster.h"

namespace rig {

struct PortAccess {
    std::uint16_t port;
    std::uint8_t value;
    bool write;
};

// Sits in front of whatever answered at its ports when it was attached.
class PortTap : public pc::PortDevice {
public:
    PortTap(pc::Machine& machine, std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges);
    ~PortTap() override;
    std::uint8_t port_read(std::uint16_t port) override;
    void port_write(std::uint16_t port, std::uint8_t value) override;

    std::vector<PortAccess> log;
    // Writes to one port, in order.
    std::vector<std::uint8_t> writes_to(std::uint16_t port) const;
    int reads_of(std::uint16_t port) const;

private:
    pc::Machine& machine_;
    std::vector<std::pair<std::uint16_t, pc::PortDevice*>> behind_;
    pc::PortDevice* device_behind(std::uint16_t port) const;
};

// One programming of DMA channel 1, from the writes of a tap on the 8237A.
struct DmaBlock {
    std::uint8_t mode;
    std::uint8_t page;
    std::uint16_t offset;
    std::uint16_t count;
    bool operator==(const DmaBlock&) const = default;
};
std::vector<DmaBlock> dma_blocks(const PortTap& tap);

// One block command of the DSP, from the bytes written to its write port.
struct DspBlock {
    std::uint8_t time_constant;
    std::uint8_t command;  // 14h or 24h
    std::uint8_t length_lo, length_hi;
    bool operator==(const DspBlock&) const = default;
};
std::vector<DspBlock> dsp_blocks(const std::vector<std::uint8_t>& bytes);

// A copy of a field of the byte-packed card record (a reference to one may
// be misaligned).
template <class T>
T value(T field) {
    return field;
}

// Sets the card record for a card at `base` on `line`, as start-up leaves it
// once the port and line are known.
void configure_card(unsigned base, int line);

// Runs the machine until the device status is 0, at most `limit_ms` of
// machine time; false if it was still running.
bool wait_idle(unsigned limit_ms = 60000);

// A machine for one case.
class CardTest : public ::testing::Test {
protected:
    void TearDown() override;
    void build(const pc::Config& config);
    void build_with_card(unsigned base = 0x220, int line = 7);
    pc::Machine& m() { return *machine_; }
    pc::Config config_;
    std::unique_ptr<pc::Machine> machine_;
};

std::string temp_path(const std::string& name);
std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace rig
