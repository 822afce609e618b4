// The PC's first DMA controller, an 8237A with four 8-bit channels, and the
// page registers that give each channel bits 16-23 of its physical address.
//
//   00h-07h  channel n: address (2n) and count (2n+1), each a 16-bit register
//            written and read one byte at a time through the byte flip-flop,
//            low byte first.  A write sets the base and the current register;
//            a read gives the current one.
//   08h      read: status (bits 0-3 terminal count reached, cleared by the
//            read; bits 4-7 a device is requesting).  write: command.
//   09h      request register (software requests; kept, not acted on)
//   0Ah      single mask: bits 0-1 channel, bit 2 set = mask
//   0Bh      mode: bits 0-1 channel, 2-3 transfer type (00 verify, 01 write
//            = device to memory, 10 read = memory to device), bit 4 auto-
//            initialise, bit 5 address decrement, bits 6-7 demand/single/
//            block/cascade
//   0Ch      clear the byte flip-flop
//   0Dh      master clear (every channel masked, flip-flop, status cleared)
//   0Eh      clear all mask bits
//   0Fh      write all mask bits (bits 0-3)
//   87h, 83h, 81h, 82h   page registers of channels 0, 1, 2, 3
//
// The address counts inside its 64 KB page: the page register is not part
// of the counter, so an address that runs past FFFFh wraps to 0000h of the
// same page, as on the real chip.  The count register holds length - 1; the
// transfer that takes it from 0 to FFFFh is the channel's last: it sets the
// channel's terminal-count bit and masks the channel unless it auto-
// initialises, in which case the base registers are reloaded.
#pragma once

#include <array>
#include <cstdint>

#include "memory.h"
#include "port_bus.h"

namespace pc {

class Dma8237 : public PortDevice {
public:
    static constexpr int kChannels = 4;
    // Transfer types of mode bits 2-3.
    static constexpr std::uint8_t kVerify = 0, kWrite = 1, kRead = 2;

    // Answers at 00h-0Fh and the page registers 81h-83h, 87h of `bus`, and
    // moves bytes to and from `memory`.
    Dma8237(Memory& memory, PortBus& bus);

    std::uint8_t port_read(std::uint16_t port) override;
    void port_write(std::uint16_t port, std::uint8_t value) override;

    // ---- the device side (one DACK cycle each)
    // Memory to device: the channel must be unmasked and programmed for a
    // read transfer.  Gives the byte at page << 16 | address and steps the
    // channel.  False (and the channel shows a pending request) otherwise.
    bool transfer_to_device(int channel, std::uint8_t& byte);
    // Device to memory: the same for a write transfer.
    bool transfer_from_device(int channel, std::uint8_t byte);
    // The device has stopped asking (its request bit goes down).
    void release_request(int channel);

    // ---- inspection (tests, and the devices' own decisions)
    bool masked(int channel) const { return (mask_ >> channel) & 1; }
    std::uint8_t mode(int channel) const { return channel_[channel].mode; }
    std::uint8_t transfer_type(int channel) const { return (channel_[channel].mode >> 2) & 3; }
    std::uint16_t current_address(int channel) const { return channel_[channel].current_address; }
    std::uint16_t current_count(int channel) const { return channel_[channel].current_count; }
    std::uint16_t base_address(int channel) const { return channel_[channel].base_address; }
    std::uint16_t base_count(int channel) const { return channel_[channel].base_count; }
    std::uint8_t page(int channel) const { return channel_[channel].page; }
    // The physical address of the channel's next byte.
    std::uint32_t next_physical(int channel) const;
    bool flip_flop_high() const { return flip_flop_; }

    // The page register port of each channel.
    static constexpr std::array<std::uint16_t, kChannels> kPagePorts{0x87, 0x83, 0x81, 0x82};

private:
    struct Channel {
        std::uint16_t base_address = 0, current_address = 0;
        std::uint16_t base_count = 0, current_count = 0;
        std::uint8_t mode = 0;
        std::uint8_t page = 0;
    };

    bool ready(int channel, std::uint8_t type);
    void step(int channel);
    void write_word_byte(std::uint16_t& base, std::uint16_t& current, std::uint8_t value);
    std::uint8_t read_word_byte(std::uint16_t current);

    Memory& memory_;
    std::array<Channel, kChannels> channel_{};
    std::uint8_t mask_ = 0x0F;    // bit n: channel n masked (all masked at power-on)
    std::uint8_t status_tc_ = 0;  // terminal-count bits not yet read
    std::uint8_t requests_ = 0;   // bit n: channel n's device is asking
    std::uint8_t command_ = 0;
    std::uint8_t request_reg_ = 0;
    bool flip_flop_ = false;  // false: the next byte is the low one
};

// One channel of the controller, as a device is given it.
class DmaChannel {
public:
    DmaChannel(Dma8237& dma, int channel) : dma_(&dma), channel_(channel) {}
    bool to_device(std::uint8_t& byte) { return dma_->transfer_to_device(channel_, byte); }
    bool from_device(std::uint8_t byte) { return dma_->transfer_from_device(channel_, byte); }
    void release_request() { dma_->release_request(channel_); }
    int number() const { return channel_; }

private:
    Dma8237* dma_;
    int channel_;
};

}  // namespace pc
