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

// Conventional memory: physical address 0 is base()[0].  The interrupt vector
// table sits at 0000:0000, the program's static data area above the BIOS
// data, and the far heap from heap_start() to the end.
class Memory {
public:
    explicit Memory(std::uint32_t bytes);
    std::uint8_t* base() { return bytes_.data(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    bool contains(const void* p) const;
    std::uint32_t physical(const void* p) const;       // offset from base()
    std::uint8_t read(std::uint32_t physical) const;    // FFh past the end
    void write(std::uint32_t physical, std::uint8_t value);  // ignored past the end

    void* program_data(std::uint32_t nbytes);
    // Far heap: paragraph-aligned blocks; realloc grows or shrinks in place
    // when it can and moves otherwise; coreleft is the free space above the
    // highest block.
    void* farmalloc(std::uint32_t nbytes);
    void* farrealloc(void* block, std::uint32_t nbytes);
    void farfree(void* block);
    std::uint32_t farcoreleft() const;
    std::uint32_t heap_start() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t data_next_ = 0;
    std::uint32_t heap_start_ = 0;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // start -> size in bytes (rounded to paragraphs)
};

class PortBus {
public:
    void attach(std::uint16_t first, std::uint16_t last, PortDevice* device);
    void detach(PortDevice* device);
    std::uint8_t read(std::uint16_t port);              // FFh where nothing answers
    void write(std::uint16_t port, std::uint8_t value);

private:
    struct Range { std::uint16_t first, last; PortDevice* device; };
    std::vector<Range> ranges_;
};

// The PC/AT pair of 8259A controllers: master at 20h/21h (lines 0-7, vectors
// 08h-0Fh), slave at A0h/A1h (lines 8-15, vectors 70h-77h) cascaded on master
// line 2.  Fixed priority, edge-triggered requests, non-specific EOI (20h).
class PicPair : public PortDevice {
public:
    PicPair();
    void raise(int line);  // a device's line goes up (request latched on the edge)
    void lower(int line);
    // The vector of the highest-priority request that is unmasked and not
    // blocked by one in service, or -1.  acknowledge() moves it to in-service.
    int pending_vector() const;
    int acknowledge();
    std::uint8_t imr(int chip) const;
    std::uint8_t irr(int chip) const;
    std::uint8_t isr(int chip) const;

    std::uint8_t port_read(std::uint16_t port) override;
    void port_write(std::uint16_t port, std::uint8_t value) override;

private:
    struct Chip {
        std::uint8_t imr = 0xFF, irr = 0, isr = 0, lines = 0;
        bool read_isr = false;
        int icw_step = 0;
        std::uint8_t vector_base = 0;
    };
    Chip chip_[2];
};

// Timed device work in integer machine time.
class Scheduler {
public:
    using EventId = std::uint64_t;
    EventId at(nanoseconds when, std::function<void()> action);
    void cancel(EventId id);
    // Run, in time order, every event due at or before `now`.
    void run_until(nanoseconds now);
    nanoseconds next_due() const;  // INT64_MAX when nothing is scheduled

private:
    std::multimap<nanoseconds, std::pair<EventId, std::function<void()>>> events_;
    EventId next_id_ = 1;
};

class Keyboard {
public:
    void push(std::uint8_t ascii, std::uint8_t scan);
    bool empty() const { return buffer_.empty(); }
    std::pair<std::uint8_t, std::uint8_t> pop();
    void clear() { buffer_.clear(); }

private:
    std::deque<std::pair<std::uint8_t, std::uint8_t>> buffer_;  // the BIOS holds 15
};

}  // namespace pc
