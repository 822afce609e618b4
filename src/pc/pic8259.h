#pragma once

#include <cstdint>

#include "port_bus.h"

namespace pc {

// The PC/AT pair of 8259A controllers: master at 20h/21h (lines 0-7, vectors
// 08h-0Fh), slave at A0h/A1h (lines 8-15, vectors 70h-77h) cascaded on master
// line 2.  Fixed priority (line 0 highest; the slave's lines rank in master
// line 2's place), edge-triggered requests, fully nested: a line in service
// blocks itself and every lower one until its end of interrupt.
//
// Power-on state, as the BIOS leaves it: both initialised (ICW1-ICW4, 8086
// mode), vector bases 08h and 70h, the master's mask F8h (lines 0, 1 and the
// cascade line 2 open), the slave's mask FFh, reads of 20h/A0h giving the
// request register.
//
// Commands: ICW1 (bit 4) restarts the initialisation sequence (mask, request
// and in-service registers cleared), followed by ICW2 (vector base), ICW3 when
// cascaded and ICW4 when ICW1 asked for it.  OCW1 is the mask at 21h/A1h.
// OCW2: 20h non-specific EOI (clears the highest in-service bit), 60h+n
// specific EOI of line n; the rotating forms A0h/E0h+n end the interrupt the
// same way but the priority stays fixed.  OCW3: 0Ah reads the request
// register at 20h/A0h, 0Bh the in-service register.
class PicPair : public PortDevice {
public:
    PicPair();
    void raise(int line);  // a device's line goes up (request latched on the edge)
    void lower(int line);
    // The vector of the highest-priority request that is unmasked and not
    // blocked by one in service, or -1.  acknowledge() moves it to in-service
    // (on both chips for a slave line) and returns the vector, or -1.
    int pending_vector() const;
    int acknowledge();
    std::uint8_t imr(int chip) const { return chip_[chip].imr; }
    // The master's request register shows line 2 while the slave requests.
    std::uint8_t irr(int chip) const;
    std::uint8_t isr(int chip) const { return chip_[chip].isr; }
    std::uint8_t vector_base(int chip) const { return chip_[chip].vector_base; }

    std::uint8_t port_read(std::uint16_t port) override;
    void port_write(std::uint16_t port, std::uint8_t value) override;

private:
    struct Chip {
        std::uint8_t imr = 0xFF, irr = 0, isr = 0, lines = 0;
        bool read_isr = false;
        int icw_step = 0;  // 0 = ready; 2, 3, 4 = the ICW expected next
        bool single = false, need_icw4 = false;
        std::uint8_t vector_base = 0;
    };
    // The line (0-7) a chip would raise now, or -1; the master's line 2 also
    // carries the slave's request.
    int chip_request(int chip) const;
    std::uint8_t requests(int chip) const;
    void command(Chip& c, std::uint8_t value);
    void data(Chip& c, std::uint8_t value);
    Chip chip_[2];
};

}  // namespace pc
