// The emulated PC the program runs on.  A Machine owns its parts and joins
// them; each part is a class of its own, and a device is given only the
// parts it works with:
//
//   MachineClock (machine_clock.h)  machine time and the scheduler of timed
//                                   device work
//   Cpu (cpu.h)                     the interrupt flag, the vector table and
//                                   the far addresses of code
//   Memory, PortBus, PicPair, Keyboard, DosDrives   the core parts
//   the devices build_pc fits       the DMA controller, the card, the
//                                   speaker, the sound paths, the graphics
//                                   adapter, the mouse driver
//   HostPort (host_port.h)          what a host sees of it (host.h)
//
// The run-time services of dos.h and graphics.h act on the machine of the
// run-time context (runtime_context.h).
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
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "cpu.h"
#include "host.h"
#include "machine_clock.h"

namespace pc {

class Memory;        // conventional memory and the far heap
class PortBus;       // inportb/outportb dispatch; unused ports read FFh
class PicPair;       // master 20h/21h, slave A0h/A1h, cascade on master line 2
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
class HostPort;      // what a host sees

class Machine final {
public:
    explicit Machine(const Config& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Config& config() const { return config_; }

    // ---- time
    MachineClock& clock() { return clock_; }
    nanoseconds now() const { return clock_.now(); }
    // Let machine time pass (headless: moves virtual time; in a window the
    // host clock moves by itself and this only catches up).  Runs due events.
    void advance(nanoseconds dt);
    // Run every event due by now, then deliver a pending interrupt.
    void sync();
    // Let dt pass as the program would while it waits (delay): headless,
    // virtual time moves from one due event to the next, syncing at each, so
    // interrupts are taken when they happen and not all at the end; in a
    // window it sleeps in small steps of host time and syncs after each.
    void pass_time(nanoseconds dt);
    void set_realtime(bool realtime) { clock_.set_realtime(realtime); }
    bool realtime() const { return clock_.realtime(); }
    // See MachineClock::hold().
    void hold_clock(nanoseconds waited) { clock_.hold(waited); }

    // ---- the CPU
    Cpu& cpu() { return *cpu_; }
    bool interrupts_enabled() const { return cpu_->interrupts_enabled(); }
    bool interrupt_flag() const { return cpu_->interrupt_flag(); }
    bool in_handler() const { return cpu_->in_handler(); }
    void set_interrupt_flag(bool on) { cpu_->set_interrupt_flag(on); }
    // Pending hardware interrupts, at most kMaxDeliveriesPerSync per call
    // (see Cpu::deliver_interrupts).
    void deliver_interrupts();
    static constexpr int kMaxDeliveriesPerSync = 16;
    void call_far(std::uint32_t far_address) { cpu_->call_far(far_address); }
    bool has_code(std::uint32_t far_address) const { return cpu_->has_code(far_address); }
    static constexpr std::uint16_t kProgramCodeSegment = Cpu::kProgramCodeSegment;
    static constexpr std::uint16_t kBiosSegment = Cpu::kBiosSegment;
    std::uint32_t register_routine(void (*routine)()) { return cpu_->register_routine(routine); }
    std::uint32_t register_builtin(std::function<void()> routine) { return cpu_->register_builtin(std::move(routine)); }
    std::uint32_t vector(int n) const { return cpu_->vector(n); }
    void set_vector(int n, std::uint32_t far_address) { cpu_->set_vector(n, far_address); }
    // The power-on routines: the IRET that every unused vector holds.
    std::uint32_t iret_address() const { return iret_address_; }

    // ---- core parts (always there)
    Memory& memory() { return *memory_; }
    PortBus& ports() { return *ports_; }
    PicPair& pic() { return *pic_; }
    Scheduler& scheduler() { return clock_.scheduler(); }
    Keyboard& keyboard() { return *keyboard_; }
    DosDrives& drives() { return *drives_; }

    // ---- devices (null where not fitted)
    // The machine owns each device fitted, and destroys them, latest fitted
    // first, before its core parts; the board says where each kind is.
    struct Board {
        Dma8237* dma = nullptr;
        SoundBlaster* sound_blaster = nullptr;
        Speaker* speaker = nullptr;
        AudioOut* audio_out = nullptr;
        AudioIn* audio_in = nullptr;
        Graphics* graphics = nullptr;
        MouseDriver* mouse = nullptr;
    };
    template <class T>
    T* fit(std::unique_ptr<T> device) {
        T* raw = device.get();
        devices_.push_back(std::move(device));
        return raw;
    }
    void set_board(const Board& board) { board_ = board; }
    Dma8237* dma() const { return board_.dma; }
    SoundBlaster* sound_blaster() const { return board_.sound_blaster; }
    Speaker* speaker() const { return board_.speaker; }
    AudioOut* audio_out() const { return board_.audio_out; }
    AudioIn* audio_in() const { return board_.audio_in; }
    Graphics* graphics() const { return board_.graphics; }
    MouseDriver* mouse() const { return board_.mouse; }

    // ---- the host
    // Connects the host (null: none): the adapter shows its screen through
    // it, the sound devices play and record through its sink and source.
    void set_host(Host* host);
    Host* host() const { return host_; }
    // What a host sees of this machine.
    MachinePort& port();
    // A host asked to end the run (MachinePort::request_quit); true once
    // after each request.
    void request_quit() { quit_requested_ = true; }
    bool take_quit_request() { return std::exchange(quit_requested_, false); }
    // The title a host shows (MachinePort::title), from where the
    // composition root says ("" without).
    void set_title(std::function<std::string()> title) { title_ = std::move(title); }
    std::string title() const { return title_ ? title_() : std::string(); }

private:
    void install_bios_vectors();

    Config config_;
    MachineClock clock_;
    std::unique_ptr<Memory> memory_;
    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<PortBus> ports_;
    std::unique_ptr<PicPair> pic_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<DosDrives> drives_;
    std::uint32_t iret_address_ = 0;
    std::vector<std::unique_ptr<Device>> devices_;  // in the order they were fitted
    Board board_;
    Host* host_ = nullptr;
    std::unique_ptr<HostPort> port_;
    bool quit_requested_ = false;
    std::function<std::string()> title_;
};

// Builds a complete PC from a configuration: the core parts plus the DMA
// controller, the card (unless config.card is false), speaker, audio, graphics
// and the mouse driver (unless config.mouse is false).
std::unique_ptr<Machine> build_pc(const Config& config);

}  // namespace pc
