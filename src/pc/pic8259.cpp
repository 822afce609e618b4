// The two 8259A programmable interrupt controllers of the PC/AT.
#include "pic8259.h"

namespace pc {

namespace {
constexpr int kMaster = 0;
constexpr int kSlave = 1;
constexpr int kCascadeLine = 2;

int lowest_bit(std::uint8_t bits) {
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}
}  // namespace

PicPair::PicPair() {
    // What the BIOS programs at power-on: edge-triggered, cascaded, ICW4 for
    // 8086 mode; master at 08h with the slave on line 2, slave at 70h.
    port_write(0x20, 0x11);
    port_write(0x21, 0x08);
    port_write(0x21, 0x04);
    port_write(0x21, 0x01);
    port_write(0xA0, 0x11);
    port_write(0xA1, 0x70);
    port_write(0xA1, 0x02);
    port_write(0xA1, 0x01);
    port_write(0x21, 0xF8);  // timer, keyboard and the cascade open
    port_write(0xA1, 0xFF);
}

void PicPair::raise(int line) {
    if (line < 0 || line > 15) return;
    Chip& c = chip_[line / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (line % 8));
    if (!(c.lines & bit)) c.irr |= bit;  // latched on the rising edge
    c.lines |= bit;
}

void PicPair::lower(int line) {
    if (line < 0 || line > 15) return;
    chip_[line / 8].lines &= static_cast<std::uint8_t>(~(1u << (line % 8)));
}

std::uint8_t PicPair::requests(int chip) const {
    std::uint8_t r = chip_[chip].irr;
    if (chip == kMaster && !chip_[kMaster].single && chip_request(kSlave) >= 0) r |= 1u << kCascadeLine;
    return static_cast<std::uint8_t>(r & ~chip_[chip].imr);
}

int PicPair::chip_request(int chip) const {
    const int line = lowest_bit(requests(chip));
    if (line < 0) return -1;
    // Fully nested: a line in service blocks itself and every lower one.
    const std::uint8_t same_or_higher = static_cast<std::uint8_t>((1u << (line + 1)) - 1);
    if (chip_[chip].isr & same_or_higher) return -1;
    return line;
}

std::uint8_t PicPair::irr(int chip) const {
    std::uint8_t r = chip_[chip].irr;
    if (chip == kMaster && !chip_[kMaster].single && chip_request(kSlave) >= 0) r |= 1u << kCascadeLine;
    return r;
}

int PicPair::pending_vector() const {
    const int line = chip_request(kMaster);
    if (line < 0) return -1;
    if (line == kCascadeLine && !chip_[kMaster].single) {
        const int slave_line = chip_request(kSlave);
        if (slave_line >= 0) return chip_[kSlave].vector_base + slave_line;
    }
    return chip_[kMaster].vector_base + line;
}

int PicPair::acknowledge() {
    const int line = chip_request(kMaster);
    if (line < 0) return -1;
    Chip& master = chip_[kMaster];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    master.isr |= bit;
    if (line == kCascadeLine && !master.single) {
        const int slave_line = chip_request(kSlave);
        if (slave_line >= 0) {
            Chip& slave = chip_[kSlave];
            const std::uint8_t slave_bit = static_cast<std::uint8_t>(1u << slave_line);
            slave.isr |= slave_bit;
            slave.irr &= static_cast<std::uint8_t>(~slave_bit);
            return slave.vector_base + slave_line;
        }
    }
    master.irr &= static_cast<std::uint8_t>(~bit);
    return master.vector_base + line;
}

void PicPair::command(Chip& c, std::uint8_t value) {
    if (value & 0x10) {  // ICW1: start over
        c.icw_step = 2;
        c.single = value & 0x02;
        c.need_icw4 = value & 0x01;
        c.imr = 0;
        c.irr = 0;  // edge sense reset: a line must rise again to request
        c.isr = 0;
        c.read_isr = false;
        return;
    }
    if (value & 0x08) {  // OCW3
        if (value & 0x02) c.read_isr = value & 0x01;
        return;
    }
    // OCW2
    switch (value >> 5) {
    case 1:  // non-specific EOI
    case 5:  // rotate on non-specific EOI (priority kept fixed here)
        if (const int line = lowest_bit(c.isr); line >= 0) c.isr &= static_cast<std::uint8_t>(~(1u << line));
        break;
    case 3:  // specific EOI
    case 7:  // rotate on specific EOI
        c.isr &= static_cast<std::uint8_t>(~(1u << (value & 0x07)));
        break;
    default:  // rotation and priority commands: fixed priority stays
        break;
    }
}

void PicPair::data(Chip& c, std::uint8_t value) {
    switch (c.icw_step) {
    case 2:  // ICW2: vector base
        c.vector_base = value & 0xF8;
        c.icw_step = !c.single ? 3 : (c.need_icw4 ? 4 : 0);
        break;
    case 3:  // ICW3: cascade wiring (always the slave on master line 2 here)
        c.icw_step = c.need_icw4 ? 4 : 0;
        break;
    case 4:  // ICW4: 8086 mode; automatic EOI is not modelled
        c.icw_step = 0;
        break;
    default:  // OCW1: the mask
        c.imr = value;
        break;
    }
}

std::uint8_t PicPair::port_read(std::uint16_t port) {
    const int chip = (port & 0x80) ? kSlave : kMaster;
    if (port & 1) return chip_[chip].imr;
    return chip_[chip].read_isr ? chip_[chip].isr : irr(chip);
}

void PicPair::port_write(std::uint16_t port, std::uint8_t value) {
    Chip& c = chip_[(port & 0x80) ? kSlave : kMaster];
    if (port & 1)
        data(c, value);
    else
        command(c, value);
}

}  // namespace pc
