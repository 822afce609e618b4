// The 8237A DMA controller: registers through the byte flip-flop, masks,
// modes, status, and the byte-at-a-time transfers the devices ask for.
#include "dma8237.h"

namespace pc {

// Moves single bytes between memory and a device when the device asks, on channels the program has
// set up through the ports. A transfer passes ready, uses the address from next_physical, then
// lets step advance the channel and handle the end of the block. The four channels share one byte
// flip-flop, so a program has to put it in a known state (port 0Ch) before it writes or reads a
// pair of bytes.
Dma8237::Dma8237(Memory& memory, PortBus& bus) : memory_(memory) {
    bus.attach(0x00, 0x0F, this);
    bus.attach(0x81, 0x83, this);
    bus.attach(0x87, 0x87, this);
}

// From 1234h, writing 78h and then 56h gives 1278h and then 5678h. The current register is
// reloaded after each half, so even a single byte written discards the progress of a running
// transfer.
void Dma8237::write_word_byte(std::uint16_t& base, std::uint16_t& current, std::uint8_t value) {
    if (!flip_flop_)
        base = static_cast<std::uint16_t>((base & 0xFF00) | value);
    else
        base = static_cast<std::uint16_t>((base & 0x00FF) | (value << 8));
    current = base;
    flip_flop_ = !flip_flop_;
}

// Reads the live register and not a latched copy: a transfer between the two reads can make the
// halves belong to different values.
std::uint8_t Dma8237::read_word_byte(std::uint16_t current) {
    std::uint8_t value =
        flip_flop_ ? static_cast<std::uint8_t>(current >> 8) : static_cast<std::uint8_t>(current & 0xFF);
    flip_flop_ = !flip_flop_;
    return value;
}

std::uint8_t Dma8237::port_read(std::uint16_t port) {
    for (int ch = 0; ch < kChannels; ++ch)
        if (port == kPagePorts[ch]) return channel_[ch].page;
    if (port <= 0x07) {
        // Port 05h, for example, is channel 2 (5 >> 1) and, being odd, its count.
        Channel& c = channel_[port >> 1];
        return read_word_byte((port & 1) ? c.current_count : c.current_address);
    }
    switch (port) {
    case 0x08: {
        // With channel 1 finished and channel 3 asking, this gives 02h | 80h = 82h. Reading clears
        // the finished bits only; requests stay until served or released.
        std::uint8_t status = static_cast<std::uint8_t>(status_tc_ | (requests_ << 4));
        status_tc_ = 0;
        return status;
    }
    case 0x0D:  // temporary register (memory-to-memory only)
        return 0;
    case 0x0F:  // the mask register, as the later compatible chips show it
        return static_cast<std::uint8_t>(0xF0 | mask_);
    default: return 0xFF;
    }
}

void Dma8237::port_write(std::uint16_t port, std::uint8_t value) {
    for (int ch = 0; ch < kChannels; ++ch)
        if (port == kPagePorts[ch]) {
            channel_[ch].page = value;
            return;
        }
    if (port <= 0x07) {
        int ch = port >> 1;
        Channel& c = channel_[ch];
        if (port & 1)
            write_word_byte(c.base_count, c.current_count, value);
        else
            write_word_byte(c.base_address, c.current_address, value);
        return;
    }
    switch (port) {
    case 0x08: command_ = value; break;
    case 0x09:
        if (value & 4)
            request_reg_ |= static_cast<std::uint8_t>(1u << (value & 3));
        else
            request_reg_ &= static_cast<std::uint8_t>(~(1u << (value & 3)));
        break;
    case 0x0A:
        // 05h masks channel 1 and 01h unmasks it; the other channels keep their state.
        if (value & 4)
            mask_ |= static_cast<std::uint8_t>(1u << (value & 3));
        else
            mask_ &= static_cast<std::uint8_t>(~(1u << (value & 3)));
        break;
    case 0x0B: channel_[value & 3].mode = value; break;
    case 0x0C: flip_flop_ = false; break;
    case 0x0D:
        // Addresses, counts, modes, pages and the devices' pending requests survive a master
        // clear.
        command_ = 0;
        status_tc_ = 0;
        request_reg_ = 0;
        flip_flop_ = false;
        mask_ = 0x0F;
        break;
    case 0x0E: mask_ = 0; break;
    case 0x0F: mask_ = value & 0x0F; break;
    default: break;
    }
}

std::uint32_t Dma8237::next_physical(int channel) const {
    const Channel& c = channel_[channel];
    return static_cast<std::uint32_t>(c.page) << 16 | c.current_address;
}

// A refusal is remembered as a pending request, visible in the status register, and a later
// success takes it down. A channel set to verify is refused both ways, since callers ask only for
// kRead or kWrite.
bool Dma8237::ready(int channel, std::uint8_t type) {
    if (channel < 0 || channel >= kChannels) return false;
    // Bit 2 of the command register disables the whole controller.
    if (masked(channel) || (command_ & 0x04) || transfer_type(channel) != type) {
        requests_ |= static_cast<std::uint8_t>(1u << channel);
        return false;
    }
    requests_ &= static_cast<std::uint8_t>(~(1u << channel));
    return true;
}

void Dma8237::step(int channel) {
    Channel& c = channel_[channel];
    if (c.mode & 0x20)
        --c.current_address;  // wraps inside the page: the page register does not count
    else
        ++c.current_address;
    // Tests the value before the decrement, so a count of 2 gives three transfers: 2 to 1, 1 to 0,
    // and 0 to FFFFh, the last.
    if (c.current_count-- == 0) {
        status_tc_ |= static_cast<std::uint8_t>(1u << channel);
        if (c.mode & 0x10) {
            // The channel stays unmasked and starts the same block again; its terminal-count bit
            // is set all the same.
            c.current_address = c.base_address;
            c.current_count = c.base_count;
        } else {
            mask_ |= static_cast<std::uint8_t>(1u << channel);
        }
    }
}

bool Dma8237::transfer_to_device(int channel, std::uint8_t& byte) {
    if (!ready(channel, kRead)) return false;
    byte = memory_.read(next_physical(channel));
    // Must follow the memory access, because stepping may already reload the address for the next
    // block. On a refusal above, `byte` is left unchanged.
    step(channel);
    return true;
}

bool Dma8237::transfer_from_device(int channel, std::uint8_t byte) {
    if (!ready(channel, kWrite)) return false;
    memory_.write(next_physical(channel), byte);
    step(channel);
    return true;
}

// Takes down a request left by a refused transfer; mask, address and count stay as they are.
void Dma8237::release_request(int channel) {
    if (channel >= 0 && channel < kChannels) requests_ &= static_cast<std::uint8_t>(~(1u << channel));
}

}  // namespace pc
