// The emulated PC the program runs on: one Machine instance owns the memory,
// the port bus, the interrupt controllers, the scheduler of timed device work
// and the devices attached to it.  The run-time services of dos.h and
// graphics.h act on Machine::current().
//
// Time is kept in nanoseconds of machine time.  Headless it is virtual and
// moves only with what the program does; in a window it follows the host's
// clock.  Every service call first catches the machine up to "now" (runs due
// device events) and then delivers a pending, unmasked interrupt if the CPU's
// interrupt flag is set and no handler is running.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "config.h"
#include "host.h"

namespace pc {

class Memory;        // conventional memory and the far heap
class PortBus;       // inportb/outportb dispatch; unused ports read FFh
class PicPair;       // master 20h/21h, slave A0h/A1h, cascade on master line 2
class Scheduler;     // timed device work, integer machine time
class Keyboard;      // BIOS buffer of (ASCII, scan code) pairs
class DosDrives;     // drive letters over host directories
class Device;        // what the machine owns of its fitted devices
class Dma8237;       // channels 0-3, page registers
class SoundBlaster;  // the DSP at its base port and line
class Speaker;       // PC speaker square wave
class AudioOut;      // mixes the DSP's and the speaker's output for the host
class AudioIn;       // what the DSP hears while it records
class Graphics;      // the 640x480x16 framebuffer and the BGI state
class MouseDriver;   // INT 33h

// Thrown by zeb::exit(): unwinds the program back to the host.
struct ProgramExit {
    int status;
};

class Machine final : public MachinePort {
public:
    explicit Machine(const Config& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine the run-time services act on: the latest one built that
    // is still alive.
    static Machine& current();
    static bool has_current();

    const Config& config() const { return config_; }

    // ---- time
    nanoseconds now() const override;
    // Let machine time pass (headless: moves virtual time; in a window the
    // host clock moves by itself and this only catches up).  Runs due events.
    void advance(nanoseconds dt) override;
    // Run every event due by now, then deliver a pending interrupt.
    void sync();
    // Let dt pass as the program would while it waits (delay): headless,
    // virtual time moves from one due event to the next, syncing at each, so
    // interrupts are taken when they happen and not all at the end; in a
    // window it sleeps in small steps of host time and syncs after each.
    void pass_time(nanoseconds dt);
    void set_realtime(bool realtime);
    bool realtime() const { return realtime_; }
    // In a window: host time the machine spent waiting for a host device
    // (an audio device starting, a microphone that has not delivered yet)
    // does not count as machine time; the machine carries on from where it
    // stopped.  Headless nothing happens (virtual time never waits).
    void hold_clock(nanoseconds waited);

    // ---- CPU interrupt state
    // True when a hardware interrupt may be taken now: the interrupt flag is
    // set (STI) and no interrupt routine is running.
    bool interrupts_enabled() const { return if_flag_ && !in_handler_; }
    bool interrupt_flag() const { return if_flag_; }
    bool in_handler() const { return in_handler_; }
    void set_interrupt_flag(bool on) { if_flag_ = on; }
    // Deliver pending, unmasked hardware interrupts (while allowed): each is
    // acknowledged at the controllers and the routine on its vector runs with
    // interrupts off.  After a routine returns the next pending one is taken,
    // as the CPU does after IRET (at most kMaxDeliveriesPerSync per call).
    void deliver_interrupts();
    static constexpr int kMaxDeliveriesPerSync = 16;
    // Run the routine at far address seg:off (a registered program routine or
    // a built-in BIOS/DOS one) as interrupt code: with interrupts off, so that
    // no hardware interrupt is delivered inside it.  An address with no code
    // behind it ends the run as an internal error (status 3).
    void call_far(std::uint32_t far_address);
    bool has_code(std::uint32_t far_address) const;

    // ---- the far addresses of code
    // Program routines live in the program's code segment; the same routine
    // always gets the same address (for the whole process, on every machine).
    static constexpr std::uint16_t kProgramCodeSegment = 0x0060;
    // Built-in BIOS/DOS routines live in the ROM segment F000h.
    static constexpr std::uint16_t kBiosSegment = 0xF000;
    std::uint32_t register_routine(void (*routine)());
    std::uint32_t register_builtin(std::function<void()> routine);
    std::uint32_t vector(int n) const;              // from the table at 0000:0000
    void set_vector(int n, std::uint32_t far_address);
    // The power-on routines: the IRET that every unused vector holds.
    std::uint32_t iret_address() const { return iret_address_; }

    // ---- core parts (always there)
    Memory& memory() { return *memory_; }
    PortBus& ports() { return *ports_; }
    PicPair& pic() { return *pic_; }
    Scheduler& scheduler() { return *scheduler_; }
    Keyboard& keyboard() { return *keyboard_; }
    DosDrives& drives() { return *drives_; }

    // ---- devices (null where not fitted)
    Dma8237* dma() const { return dma_; }
    SoundBlaster* sound_blaster() const { return sound_blaster_; }
    Speaker* speaker() const { return speaker_; }
    AudioOut* audio_out() const { return audio_out_; }
    AudioIn* audio_in() const { return audio_in_; }
    Graphics* graphics() const { return graphics_; }
    MouseDriver* mouse() const { return mouse_; }

    // ---- the host
    // Connects the host (null: none): the adapter shows its screen through
    // it, the sound devices play and record through its sink and source.
    void set_host(Host* host);
    Host* host() const { return host_; }

    // ---- what a host sees (host.h)
    Frame frame() const override;
    Pointer pointer() const override;
    std::string screen_text(int x, int y, int colour, int cells) const override;
    bool key(std::uint8_t ascii, std::uint8_t scan) override;
    bool key_waiting() const override;
    void mouse_move(int x, int y) override;
    void mouse_button(int button, bool down) override;
    nanoseconds next_run() const override;
    nanoseconds next_interrupt() const override;
    void request_quit() override { quit_requested_ = true; }
    // A host asked to end the run since the last call (true once).
    bool take_quit_request() { return std::exchange(quit_requested_, false); }

private:
    bool quit_requested_ = false;
    Config config_;
    bool realtime_ = false;
    bool if_flag_ = true;
    bool in_handler_ = false;
    nanoseconds virtual_now_ = 0;
    std::int64_t host_start_ = 0;  // host steady clock (ns) at machine time 0
    std::uint32_t iret_address_ = 0;

    void install_bios_vectors();
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<PortBus> ports_;
    std::unique_ptr<PicPair> pic_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<DosDrives> drives_;
    std::vector<std::function<void()>> builtins_;  // at F000:(kBuiltinBase + 16 * i)
    // The fitted devices, in the order they were fitted, and where each
    // kind is (build_pc fits them).
    friend std::unique_ptr<Machine> build_pc(const Config& config);
    template <class T>
    T* fit(std::unique_ptr<T> device) {
        T* raw = device.get();
        devices_.push_back(std::move(device));
        return raw;
    }
    std::vector<std::unique_ptr<Device>> devices_;
    Dma8237* dma_ = nullptr;
    SoundBlaster* sound_blaster_ = nullptr;
    Speaker* speaker_ = nullptr;
    AudioOut* audio_out_ = nullptr;
    AudioIn* audio_in_ = nullptr;
    Graphics* graphics_ = nullptr;
    MouseDriver* mouse_ = nullptr;
    Host* host_ = nullptr;
};

// Builds a complete PC from a configuration: the core parts plus the DMA
// controller, the card (unless config.card is false), speaker, audio, graphics
// and the mouse driver (unless config.mouse is false).
std::unique_ptr<Machine> build_pc(const Config& config);

}  // namespace pc
