// The Sound Blaster DSP: reset, the command interface, and the single-cycle
// 8-bit DMA blocks that move one byte per sample period.
#include "sound_blaster.h"

#include "audio_in.h"
#include "audio_mixer.h"
#include "dma8237.h"

namespace pc {

namespace {
constexpr std::uint16_t kReset = 0x6, kReadData = 0xA, kWrite = 0xC, kReadStatus = 0xE;

// Argument bytes of the commands the DSP takes without acting on them.
int argument_bytes(std::uint8_t command) {
    switch (command) {
    case 0x10:  // direct 8-bit output
    case 0x38:  // MIDI output
    case 0xE0:  // identification
    case 0xE4:  // write test register
        return 1;
    case 0x16:
    case 0x17:  // 2-bit ADPCM output
    case 0x48:  // transfer size for auto-initialised blocks
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:  // 4- and 2.6-bit ADPCM output
    case 0x80:  // silence block
        return 2;
    default: return 0;
    }
}
}  // namespace

SoundBlaster::SoundBlaster(MachineClock& clock, PortBus& bus, std::uint16_t base, IrqLine irq, DmaChannel dma,
                           DacChannel& dac, AudioIn& in)
    : clock_(clock), irq_(irq), dma_(dma), dac_(dac), in_(in), base_(base),
      deadline_(clock.scheduler().add_deadline()) {
    for (std::uint16_t offset : {kReset, kReadData, kWrite, kReadStatus})
        bus.attach(static_cast<std::uint16_t>(base_ + offset), static_cast<std::uint16_t>(base_ + offset), this);
}

// The bus forgets the card in ~PortDevice; the scheduler may outlive it.
SoundBlaster::~SoundBlaster() {
    for (Scheduler::EventId id : {reset_event_, tick_event_, linger_event_})
        if (id) clock_.scheduler().cancel(id);
    clock_.scheduler().clear_deadline(deadline_);
}

// ------------------------------------------------------------------ ports
std::uint8_t SoundBlaster::port_read(std::uint16_t port) {
    switch (port - base_) {
    case kReadData:
        if (!read_buffer_.empty() && !resetting_ && !reset_line_) {
            last_read_ = read_buffer_.front();
            read_buffer_.pop_front();
        }
        return last_read_;
    case kWrite: {
        ++status_reads_;
        if (reset_line_ || resetting_) return kBusy;
        if (busy_next_read_) {
            busy_next_read_ = false;
            return kBusy;
        }
        if (direction_ != Direction::None && !halted_ && status_reads_ % 4 == 0) return kBusy;
        return kReady;
    }
    case kReadStatus: lower_line(); return (!read_buffer_.empty() && !resetting_ && !reset_line_) ? 0xFF : 0x7F;
    default: return 0xFF;
    }
}

void SoundBlaster::port_write(std::uint16_t port, std::uint8_t value) {
    write(port, value);
    update_deadline();
}

void SoundBlaster::write(std::uint16_t port, std::uint8_t value) {
    switch (port - base_) {
    case kReset:
        if (value & 1) {
            if (!reset_line_) reset_begin();
        } else if (reset_line_) {
            reset_line_ = false;
            resetting_ = true;
            reset_event_ = clock_.scheduler().at(clock_.now() + kResetTime, [this] {
                reset_event_ = 0;
                reset_complete();
            });
        }
        break;
    case kWrite:
        if (reset_line_ || resetting_) break;  // a DSP in reset takes nothing
        busy_next_read_ = true;
        accept(value);
        break;
    default: break;
    }
}

// ------------------------------------------------------------------ reset
void SoundBlaster::reset_begin() {
    reset_line_ = true;
    if (reset_event_) clock_.scheduler().cancel(reset_event_);
    reset_event_ = 0;
    resetting_ = false;
    stop_block();
    in_.stop();
    if (linger_event_) clock_.scheduler().cancel(linger_event_);
    linger_event_ = 0;
    read_buffer_.clear();
    args_wanted_ = args_have_ = 0;
    busy_next_read_ = false;
    if (speaker_on_) dac_.set_switch(clock_.now(), false);
    dac_.reset(clock_.now());
    speaker_on_ = false;
    lower_line();
}

void SoundBlaster::reset_complete() {
    resetting_ = false;
    read_buffer_.clear();
    read_buffer_.push_back(0xAA);
}

// ------------------------------------------------------------------ commands
void SoundBlaster::accept(std::uint8_t value) {
    if (args_wanted_ > 0) {
        if (args_have_ < 2) args_[args_have_] = value;
        ++args_have_;
        if (args_have_ == args_wanted_) {
            args_wanted_ = 0;
            execute(command_);
        }
        return;
    }
    command_ = value;
    args_have_ = 0;
    switch (value) {
    case 0x40: args_wanted_ = 1; break;
    case 0x14:
    case 0x24: args_wanted_ = 2; break;
    default:
        args_wanted_ = argument_bytes(value);
        if (args_wanted_ == 0) execute(value);
        break;
    }
}

void SoundBlaster::execute(std::uint8_t command) {
    switch (command) {
    case 0x40: time_constant_ = args_[0]; break;
    case 0x14:
    case 0x24:
        start_block(command == 0x14 ? Direction::Output : Direction::Input,
                    static_cast<std::uint32_t>(args_[0] | args_[1] << 8) + 1);
        break;
    case 0xD0:
        if (direction_ != Direction::None && !halted_) {
            halted_ = true;
            if (tick_event_) clock_.scheduler().cancel(tick_event_);
            tick_event_ = 0;
            dma_.release_request();
        }
        break;
    case 0xD4:
        if (direction_ != Direction::None && halted_) {
            halted_ = false;
            schedule_next(clock_.now() + sample_period());
        }
        break;
    case 0xD1:
    case 0xD3: {
        bool on = command == 0xD1;
        if (on != speaker_on_) dac_.set_switch(clock_.now(), on);
        speaker_on_ = on;
        break;
    }
    case 0xE1:  // version 2.01
        read_buffer_.push_back(2);
        read_buffer_.push_back(1);
        break;
    default: break;
    }
}

// ------------------------------------------------------------------ blocks
void SoundBlaster::start_block(Direction direction, std::uint32_t length) {
    stop_block();
    if (linger_event_) clock_.scheduler().cancel(linger_event_);
    linger_event_ = 0;
    direction_ = direction;
    bytes_left_ = length;
    halted_ = false;
    input_held_ = false;
    if (direction == Direction::Input)
        in_.start(1e6 / (256 - time_constant_));
    else
        in_.stop();
    nanoseconds first = clock_.now() + sample_period();
    // A program on a PC answers the card's end-of-block interrupt within
    // microseconds, so the next block's bytes follow the last one on the same
    // sample grid.  In a window the host may take that interrupt late (it
    // sleeps between events); a block started soon after the last byte is
    // put back on its grid, or every block boundary would hold the DAC for
    // the host's lateness and shift the sound's phase.  Headless time is
    // exact and the block starts as it always has.
    if (direction == Direction::Output && clock_.realtime())
        first = output_block_start(clock_.now(), last_output_byte_, sample_period());
    schedule_next(first);
}

nanoseconds SoundBlaster::output_block_start(nanoseconds now, nanoseconds last_byte, nanoseconds period) {
    const nanoseconds fresh = now + period;
    if (last_byte < 0) return fresh;
    const nanoseconds grid = last_byte + period;
    return grid < fresh && now - last_byte <= kBlockBridge ? grid : fresh;
}

nanoseconds SoundBlaster::block_end() const {
    if (direction_ == Direction::None || halted_ || bytes_left_ == 0) return kNever;
    return next_tick_ + static_cast<nanoseconds>(bytes_left_ - 1) * sample_period();
}

void SoundBlaster::stop_block() {
    if (tick_event_) clock_.scheduler().cancel(tick_event_);
    tick_event_ = 0;
    if (direction_ != Direction::None) dma_.release_request();
    direction_ = Direction::None;
    halted_ = false;
    bytes_left_ = 0;
    input_held_ = false;
}

void SoundBlaster::schedule_next(nanoseconds when) {
    next_tick_ = when;
    tick_event_ = clock_.scheduler().at(when, [this] {
        tick_event_ = 0;
        tick();
    });
}

void SoundBlaster::tick() {
    // A window's machine catches up several milliseconds at a time: the
    // periods due within the time being run to, before any other event, are
    // taken here one after the other, exactly as their own events would run
    // (next, in the same order), without an event each.
    const Scheduler& scheduler = clock_.scheduler();
    while (step()) {
        if (next_tick_ > scheduler.run_target() || next_tick_ >= scheduler.next_due()) {
            schedule_next(next_tick_);
            break;
        }
    }
    update_deadline();
}

bool SoundBlaster::step() {
    const nanoseconds when = next_tick_;
    bool moved = false;
    if (direction_ == Direction::Output) {
        std::uint8_t byte = 0;
        if (dma_.to_device(byte)) {
            moved = true;
            last_output_byte_ = when;
            dac_.sample(when, byte, sample_period());
        }
    } else if (direction_ == Direction::Input) {
        // The sample taken stays in the DSP until the channel takes it.
        if (!input_held_) {
            input_sample_ = in_.next_sample();
            input_held_ = true;
        }
        if (dma_.from_device(input_sample_)) {
            moved = true;
            input_held_ = false;
        }
    } else {
        return false;
    }
    if (moved && --bytes_left_ == 0) {
        end_of_block();
        return false;
    }
    next_tick_ = when + sample_period();
    return true;
}

void SoundBlaster::end_of_block() {
    const bool was_input = direction_ == Direction::Input;
    direction_ = Direction::None;
    halted_ = false;
    if (!was_input) dac_.flush();
    if (was_input) {
        // Closed unless the program starts the next block soon.
        linger_event_ = clock_.scheduler().at(clock_.now() + kCaptureLinger, [this] {
            linger_event_ = 0;
            if (direction_ != Direction::Input) in_.stop();
        });
    }
    raise_line();
}

void SoundBlaster::update_deadline() {
    const bool plays = direction_ != Direction::None && !halted_;
    clock_.scheduler().set_deadline(deadline_, block_end(), plays ? kSoundPace : kNever);
}

void SoundBlaster::raise_line() {
    if (line_high_) return;
    line_high_ = true;
    irq_.raise();
}

void SoundBlaster::lower_line() {
    if (!line_high_) return;
    line_high_ = false;
    irq_.lower();
}

}  // namespace pc
