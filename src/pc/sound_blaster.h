// The Sound Blaster's digital sound processor: an 8-bit mono DSP at a base
// port, on one interrupt line, moving its samples through one channel of the
// 8237A.
//
//   base+06h  write: reset.  1 then 0; a short while after the falling edge
//             the DSP has AAh waiting to be read.
//   base+0Ah  read: the next byte the DSP has for the program (the last one
//             again when none is waiting).
//   base+0Ch  write: a command or its data byte.  read: write status, bit 7
//             set = busy (the byte would not be taken).
//   base+0Eh  read: read-buffer status, bit 7 set = a byte is waiting at
//             base+0Ah; the read also acknowledges the DSP's interrupt.
//
// Commands: 40h tc (time constant: a sample every 256 - tc microseconds),
// 14h lo hi (8-bit single-cycle DMA output of lo + 256*hi + 1 bytes), 24h lo
// hi (the same for input), D0h halt, D4h continue, D1h/D3h speaker on/off,
// E1h (version: two bytes, 2 and 1).  Other commands are taken and dropped,
// together with the argument bytes they are known to have.
//
// Interrupt line: 0-7 on the master controller, 8-15 on the slave (line 10
// is the slave's line 2, vector 72h).  Line 2 is the master's own line 2
// (vector 0Ah), the way a program that hooks 0Ah and unmasks bit 2 of port
// 21h expects to find a card set to IRQ 2.  The line goes up when a block has
// ended and down when base+0Eh is read or the DSP is reset.
//
// Timing: the block's first byte moves one sample period after its command
// completes, each later one a period after the one before; the line is
// raised when the last byte has moved.  A byte the DMA channel cannot give
// or take (channel masked, wrong direction) does not move: the DSP keeps
// asking each period, holding its place in the block, and goes on once the
// channel is ready again.  While halted no byte moves and no request is made;
// continue resumes the same block where it stopped.
//
// Busy bit: shown during reset, on the first status read after every byte
// the DSP accepts, and on every fourth status read while a block is running
// (not halted).  So a program that waits a bounded number of reads always
// finds the DSP ready, and one that waits for busy and then ready sees both
// within a few reads while a block runs.  It depends only on the reads, not
// on the host's speed.
#pragma once

#include <cstdint>
#include <deque>

#include "dma8237.h"
#include "machine_clock.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"

namespace pc {

class AudioIn;
class DacChannel;

class SoundBlaster : public PortDevice {
public:
    static constexpr std::uint8_t kReady = 0x7F;  // write status: ready
    static constexpr std::uint8_t kBusy = 0xFF;   // write status: busy
    static constexpr nanoseconds kResetTime = 20 * kMicrosecond;
    // A recording's capture stays open this long after its last block
    // ended, so the interrupt handler can start the next block seamlessly.
    static constexpr nanoseconds kCaptureLinger = 250 * kMillisecond;
    // In a window, an output block started within this long of the last
    // output byte keeps that byte's sample grid (see output_block_start).
    static constexpr nanoseconds kBlockBridge = 2 * kMillisecond;

    // The card answers at base+6, +0Ah, +0Ch and +0Eh of `bus`, raises
    // `irq`, moves its samples through `dma`, plays into the mixer's `dac`
    // channel and records from `in`; `clock` is its time.
    SoundBlaster(MachineClock& clock, PortBus& bus, std::uint16_t base, IrqLine irq, DmaChannel dma, DacChannel& dac,
                 AudioIn& in);
    ~SoundBlaster() override;

    std::uint8_t port_read(std::uint16_t port) override;
    void port_write(std::uint16_t port, std::uint8_t value) override;

    // ---- inspection
    std::uint16_t base() const { return base_; }
    int irq_line() const { return irq_.number(); }
    int dma_channel() const { return dma_.number(); }
    std::uint8_t time_constant() const { return time_constant_; }
    nanoseconds sample_period() const { return (256 - time_constant_) * kMicrosecond; }
    bool speaker_on() const { return speaker_on_; }
    bool transfer_active() const { return direction_ != Direction::None; }
    bool halted() const { return halted_; }
    bool recording() const { return direction_ == Direction::Input; }
    std::uint32_t bytes_left() const { return bytes_left_; }
    bool line_high() const { return line_high_; }
    // When the running block's last byte moves and the line goes up, if the
    // channel keeps up (kNever while no block runs or it is halted).
    nanoseconds block_end() const;

    // In a window: when the first byte of an output block started at `now`
    // moves.  Within kBlockBridge of the last block's last byte (at
    // `last_byte`; -1: none) it keeps that byte's sample grid, else it comes
    // one sample period from now.
    static nanoseconds output_block_start(nanoseconds now, nanoseconds last_byte, nanoseconds period);

private:
    enum class Direction { None, Output, Input };

    void reset_begin();
    void reset_complete();
    void accept(std::uint8_t value);
    void execute(std::uint8_t command);
    void start_block(Direction direction, std::uint32_t length);
    void stop_block();
    void schedule_next(nanoseconds when);
    void tick();
    bool step();  // one sample period of the block; true when another follows
    void write(std::uint16_t port, std::uint8_t value);
    void end_of_block();
    void raise_line();
    void lower_line();
    // The machine's next run: the block's end, and the sound's pace while a
    // block runs.
    void update_deadline();

    MachineClock& clock_;
    IrqLine irq_;
    DmaChannel dma_;
    DacChannel& dac_;
    AudioIn& in_;
    std::uint16_t base_;

    // reset
    bool reset_line_ = false;
    bool resetting_ = false;
    Scheduler::EventId reset_event_ = 0;

    // program interface
    std::deque<std::uint8_t> read_buffer_;
    std::uint8_t last_read_ = 0xAA;
    std::uint8_t command_ = 0;
    std::uint8_t args_[2] = {0, 0};
    int args_wanted_ = 0;
    int args_have_ = 0;
    bool busy_next_read_ = false;
    unsigned status_reads_ = 0;

    // the DSP's state
    std::uint8_t time_constant_ = 0;
    bool speaker_on_ = false;
    bool line_high_ = false;

    // the block in progress
    Direction direction_ = Direction::None;
    bool halted_ = false;
    std::uint32_t bytes_left_ = 0;
    Scheduler::EventId tick_event_ = 0;
    nanoseconds next_tick_ = 0;
    // Machine time of the last byte an output block moved (-1: none yet).
    nanoseconds last_output_byte_ = -1;
    bool input_held_ = false;  // a sample taken but not yet stored
    std::uint8_t input_sample_ = 0x80;
    Scheduler::EventId linger_event_ = 0;
    Scheduler::DeadlineId deadline_;
};

}  // namespace pc
