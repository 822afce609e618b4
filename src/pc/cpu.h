// What the machine's CPU is to the code that runs on it: the interrupt flag,
// whether an interrupt routine is running, the vector table in memory, and
// the far addresses of code (the program's routines and the built-in BIOS
// and DOS ones).  Devices that call program code (the mouse driver's event
// handler) are given this, and nothing else of the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

class Memory;
class PicPair;

// Thrown by zeb::exit(): unwinds the program back to the host.
struct ProgramExit {
    int status;
};

class Cpu {
public:
    // Program routines live in the program's code segment; the same routine
    // always gets the same address (for the whole process, on every machine).
    static constexpr std::uint16_t kProgramCodeSegment = 0x0060;
    // Built-in BIOS/DOS routines live in the ROM segment F000h.
    static constexpr std::uint16_t kBiosSegment = 0xF000;

    explicit Cpu(Memory& memory) : memory_(memory) {}
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // True when a hardware interrupt may be taken now: the interrupt flag is
    // set (STI) and no interrupt routine is running.
    bool interrupts_enabled() const { return if_flag_ && !in_handler_; }
    bool interrupt_flag() const { return if_flag_; }
    bool in_handler() const { return in_handler_; }
    void set_interrupt_flag(bool on) { if_flag_ = on; }

    // Deliver pending, unmasked hardware interrupts of `pic` (while
    // allowed): each is acknowledged at the controllers and the routine on
    // its vector runs with interrupts off.  After a routine returns the next
    // pending one is taken, as the CPU does after IRET (at most
    // `max_deliveries`).
    void deliver_interrupts(PicPair& pic, int max_deliveries);
    // Run the routine at far address seg:off (a registered program routine or
    // a built-in BIOS/DOS one) as interrupt code: with interrupts off, so that
    // no hardware interrupt is delivered inside it.  An address with no code
    // behind it ends the run as an internal error (status 3).
    void call_far(std::uint32_t far_address);
    bool has_code(std::uint32_t far_address) const;

    std::uint32_t register_routine(void (*routine)());
    std::uint32_t register_builtin(std::function<void()> routine);
    std::uint32_t vector(int n) const;  // from the table at 0000:0000
    void set_vector(int n, std::uint32_t far_address);

private:
    Memory& memory_;
    bool if_flag_ = true;
    bool in_handler_ = false;
    std::vector<std::function<void()>> builtins_;  // at F000:(kBuiltinBase + 16 * i)
};

}  // namespace pc
