// The machine: its parts joined, the pace of time as the program sees it,
// and interrupt delivery.
#include "machine.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "drives.h"
#include "host_port.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "runtime_context.h"
#include "scheduler.h"

namespace pc {

Machine::Machine(const Config& config) : config_(config) {
    if (config.memory_kb < Config::kMinMemoryKb || config.memory_kb > Config::kMaxMemoryKb)
        throw std::invalid_argument("memory size must be " + std::to_string(Config::kMinMemoryKb) + " to " +
                                    std::to_string(Config::kMaxMemoryKb) + " KB");
    memory_ = std::make_unique<Memory>(config.memory_kb * 1024u);
    cpu_ = std::make_unique<Cpu>(*memory_);
    ports_ = std::make_unique<PortBus>();
    pic_ = std::make_unique<PicPair>();
    keyboard_ = std::make_unique<Keyboard>();
    drives_ = std::make_unique<DosDrives>(config);
    ports_->attach(0x20, 0x21, pic_.get());
    ports_->attach(0xA0, 0xA1, pic_.get());
    install_bios_vectors();
    port_ = std::make_unique<HostPort>(*this);
    RuntimeContext::instance().enter(this);
}

Machine::~Machine() {
    // Devices go first, latest attached first, while the bus and the
    // controllers they may detach from are still there.
    while (!devices_.empty()) devices_.pop_back();
    RuntimeContext::instance().leave(this);
}

// At power-on every vector holds an IRET; the hardware vectors hold routines
// that only end the interrupt (slave lines at both controllers), so a line
// the program has not claimed does no harm.
void Machine::install_bios_vectors() {
    iret_address_ = register_builtin([] {});
    for (int n = 0; n < 256; ++n) set_vector(n, iret_address_);
    const std::uint32_t master_eoi = register_builtin([this] { pic_->port_write(0x20, 0x20); });
    const std::uint32_t slave_eoi = register_builtin([this] {
        pic_->port_write(0xA0, 0x20);
        pic_->port_write(0x20, 0x20);
    });
    for (int line = 0; line < 8; ++line) {
        set_vector(pic_->vector_base(0) + line, master_eoi);
        set_vector(pic_->vector_base(1) + line, slave_eoi);
    }
}

// ------------------------------------------------------------------ time

void Machine::advance(nanoseconds dt) {
    clock_.move_to(clock_.now() + dt);  // (in machine time, and forward only)
    scheduler().run_until(now());
}

void Machine::sync() {
    scheduler().run_until(now());
    // A device event that catches the machine up takes no interrupt inside
    // itself: that waits for the next service call of the program.
    if (!scheduler().running()) deliver_interrupts();
}

void Machine::pass_time(nanoseconds dt) {
    const nanoseconds target = now() + (dt > 0 ? dt : 0);
    sync();
    if (clock_.realtime()) {
        // Sleep in short steps so that device events and interrupts keep
        // their pace while the program waits.
        constexpr nanoseconds kStep = kMillisecond;
        while (now() < target) {
            const nanoseconds left = target - now();
            const nanoseconds next = scheduler().next_due() - now();
            nanoseconds step = left < kStep ? left : kStep;
            if (next > 0 && next < step) step = next;
            std::this_thread::sleep_for(std::chrono::nanoseconds(step));
            sync();
        }
        return;
    }
    while (now() < target) {
        const nanoseconds due = scheduler().next_due();
        clock_.move_to(due > now() && due < target ? due : target);
        sync();
    }
}

// ------------------------------------------------------------------ interrupts

void Machine::deliver_interrupts() { cpu_->deliver_interrupts(*pic_, kMaxDeliveriesPerSync); }

}  // namespace pc
