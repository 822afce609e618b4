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
#include <string>
#include <vector>

namespace pc {

using nanoseconds = std::int64_t;
constexpr nanoseconds kMicrosecond = 1000;
constexpr nanoseconds kMillisecond = 1000 * 1000;

// ------------------------------------------------------------------ devices
class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint8_t port_read(std::uint16_t port) = 0;
    virtual void port_write(std::uint16_t port, std::uint8_t value) = 0;
};

class Memory;        // conventional memory and the far heap
class PortBus;       // inportb/outportb dispatch; unused ports read FFh
class PicPair;       // master 20h/21h, slave A0h/A1h, cascade on master line 2
class Scheduler;     // timed device events, integer machine time
class Keyboard;      // BIOS buffer of (ASCII, scan code) pairs
class DosDrives;     // drive letters over host directories
class Dma8237;       // channels 0-3, page registers
class SoundBlaster;  // the DSP at its base port and line
class Speaker;       // PC speaker square wave
class AudioOut;      // mixes the DSP's and the speaker's output for the host
class AudioIn;       // what the DSP hears while it records
class Graphics;      // the 640x480x16 framebuffer and the BGI state
class MouseDriver;   // INT 33h
class Host;          // the backend: window (SDL2) or headless script

// Settings of one machine, from the host options.
struct Config {
    // Conventional memory in KB: kMinMemoryKb .. kMaxMemoryKb (the Machine
    // constructor throws std::invalid_argument outside that range).
    static constexpr unsigned kMinMemoryKb = 64;
    static constexpr unsigned kMaxMemoryKb = 16384;
    unsigned memory_kb = 640;
    bool card = true;
    unsigned card_port = 0x220;
    int card_irq = 7;
    bool mouse = true;
    std::string card_in;   // --card-in FILE ("" = capture device or silence)
    std::string card_out;  // --card-out FILE ("" = none)
    std::vector<std::pair<char, std::string>> mounts;  // --mount X=DIR
};

// Thrown by zeb::exit(): unwinds the program back to the host.
struct ProgramExit {
    int status;
};

class Machine {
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
    nanoseconds now() const;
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

    // ---- parts (owned by the machine; null where not fitted)
    Memory& memory() { return *memory_; }
    PortBus& ports() { return *ports_; }
    PicPair& pic() { return *pic_; }
    Scheduler& scheduler() { return *scheduler_; }
    Keyboard& keyboard() { return *keyboard_; }
    DosDrives& drives() { return *drives_; }

    Dma8237* dma = nullptr;
    SoundBlaster* sound_blaster = nullptr;
    Speaker* speaker = nullptr;
    AudioOut* audio_out = nullptr;
    AudioIn* audio_in = nullptr;
    Graphics* graphics = nullptr;
    MouseDriver* mouse = nullptr;
    Host* host = nullptr;

    // Devices attached by their own modules; the machine keeps them alive.
    template <class T, class... Args>
    T* attach(Args&&... args) {
        auto device = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = device.get();
        owned_.push_back(std::shared_ptr<void>(device.release(), [](void* p) { delete static_cast<T*>(p); }));
        return raw;
    }

private:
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
    std::vector<std::shared_ptr<void>> owned_;
};

// Builds a complete PC from a configuration: the core parts plus the DMA
// controller, the card (unless config.card is false), speaker, audio, graphics
// and the mouse driver (unless config.mouse is false).
std::unique_ptr<Machine> build_pc(const Config& config);

}  // namespace pc

namespace pc {
// Fitted by the sound module: the 8237A, the card (unless config.card is
// false), the speaker, the audio output and input.
void attach_sound_devices(Machine& machine);
// Fitted by the video module: the graphics adapter and the mouse driver
// (unless config.mouse is false).
void attach_video_devices(Machine& machine);
}  // namespace pc
