// The machine's core parts: memory with the far heap, the port bus, the two
// 8259A interrupt controllers, the scheduler of timed device work and the BIOS
// keyboard buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "machine.h"

namespace pc {

// Conventional memory: physical address 0 is base()[0].
//
//   00000h-003FFh  interrupt vector table (256 x offset:segment)
//   00400h-004FFh  BIOS data area
//   00500h-00FFFh  DOS and the program's code (routines are named here)
//   01000h-04FFFh  the program's static data area (program_data)
//   05000h-end     the far heap
class Memory {
public:
    static constexpr std::uint32_t kVectorTable = 0x00000;
    static constexpr std::uint32_t kProgramData = 0x01000;
    static constexpr std::uint32_t kProgramDataEnd = 0x05000;
    static constexpr std::uint32_t kHeapStart = kProgramDataEnd;
    static constexpr std::uint32_t kParagraph = 16;

    explicit Memory(std::uint32_t bytes);  // at least kHeapStart bytes
    std::uint8_t* base() { return bytes_.data(); }
    const std::uint8_t* base() const { return bytes_.data(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    bool contains(const void* p) const;
    std::uint32_t physical(const void* p) const;       // offset from base(); p must be inside
    std::uint8_t read(std::uint32_t physical) const;    // FFh past the end
    void write(std::uint32_t physical, std::uint8_t value);  // ignored past the end
    std::uint16_t read16(std::uint32_t physical) const;  // little-endian
    void write16(std::uint32_t physical, std::uint16_t value);

    // Static data of the program, paragraph-aligned, from the data area;
    // nullptr when the area is used up.  Never freed.
    void* program_data(std::uint32_t nbytes);

    // Far heap: paragraph-aligned blocks, placed first-fit from the bottom.
    // farmalloc(0) and an exhausted heap give nullptr.  farrealloc grows or
    // shrinks in place when it can (the space after the block is free, or the
    // block is the highest) and moves the contents otherwise; with no room it
    // gives nullptr and leaves the old block as it was.  farrealloc(nullptr, n)
    // is farmalloc(n); farrealloc(p, 0) frees p and gives nullptr.  Freeing
    // nullptr or a pointer that is not a block does nothing.  The heap's
    // bookkeeping lives outside the emulated memory, so no overrun of a block
    // can corrupt it.
    void* farmalloc(std::uint32_t nbytes);
    void* farrealloc(void* block, std::uint32_t nbytes);
    void farfree(void* block);
    // The free space above the highest block.
    std::uint32_t farcoreleft() const;
    std::uint32_t heap_start() const { return kHeapStart; }
    std::size_t block_count() const { return blocks_.size(); }
    // The size (rounded up to paragraphs) of the block at p, or 0.
    std::uint32_t block_size(const void* p) const;

private:
    // The lowest start of a free run of `bytes` (paragraph-rounded), ignoring
    // the block at `ignore` (for a move), or 0 when there is none.
    std::uint32_t find_fit(std::uint32_t bytes, std::uint32_t ignore) const;
    static bool round_up(std::uint32_t nbytes, std::uint32_t& rounded);

    std::vector<std::uint8_t> bytes_;
    std::uint32_t data_next_ = kProgramData;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // start -> size in bytes (paragraphs)
};

// The I/O bus: each port answered by at most one device.  Reads of a port
// that no device answers give FFh (the bus floats high); writes to it go
// nowhere.  A later attach over the same ports takes them over.
class PortBus {
public:
    void attach(std::uint16_t first, std::uint16_t last, PortDevice* device);
    void detach(PortDevice* device);
    std::uint8_t read(std::uint16_t port);              // FFh where nothing answers
    void write(std::uint16_t port, std::uint8_t value);
    PortDevice* device_at(std::uint16_t port) const;

private:
    struct Range { std::uint16_t first, last; PortDevice* device; };
    std::vector<Range> ranges_;  // latest attach first
};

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

// Timed device work in integer machine time.  Events due at the same time
// run in the order they were scheduled.
class Scheduler {
public:
    using EventId = std::uint64_t;
    EventId at(nanoseconds when, std::function<void()> action);
    void cancel(EventId id);  // an unknown or finished id does nothing
    bool scheduled(EventId id) const { return index_.count(id) != 0; }
    // Run, in time order, every event due at or before `now`, including ones
    // that the events themselves schedule within that time.
    void run_until(nanoseconds now);
    nanoseconds next_due() const;  // INT64_MAX when nothing is scheduled
    bool empty() const { return events_.empty(); }
    bool running() const { return running_; }  // inside run_until

private:
    using Key = std::pair<nanoseconds, EventId>;
    std::map<Key, std::function<void()>> events_;
    std::map<EventId, nanoseconds> index_;
    EventId next_id_ = 1;
    bool running_ = false;
};

// The BIOS keyboard buffer of (ASCII, scan code) pairs and the run-time
// library's one-byte look-ahead behind getch(): a key with ASCII 0 (an
// extended key) reads as 0 and then its scan code.
class Keyboard {
public:
    static constexpr std::size_t kCapacity = 1024;
    // False (the key is dropped) when the buffer is full.
    bool push(std::uint8_t ascii, std::uint8_t scan);
    bool empty() const { return buffer_.empty(); }
    std::size_t size() const { return buffer_.size(); }
    std::pair<std::uint8_t, std::uint8_t> pop();  // (0, 0) when empty
    void clear() { buffer_.clear(); pending_scan_ = -1; }

    // What kbhit()/getch() see: a byte is ready when a key is buffered or the
    // scan code of an extended key is still to be read.
    bool char_ready() const { return pending_scan_ >= 0 || !buffer_.empty(); }
    int read_char();  // -1 when nothing is ready

private:
    std::deque<std::pair<std::uint8_t, std::uint8_t>> buffer_;
    int pending_scan_ = -1;
};

}  // namespace pc
