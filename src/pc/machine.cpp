// The machine: time, interrupt delivery, the vector table and the far
// addresses of code.
#include "machine.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "drives.h"
#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"

namespace pc {

namespace {

// Machines in the order they were built; the current one is the latest
// still alive.
std::vector<Machine*>& machines() {
    static std::vector<Machine*> list;
    return list;
}

// Built-in routines sit in the ROM segment from this offset, 16 bytes apart.
constexpr std::uint16_t kBuiltinBase = 0x1000;
constexpr std::uint16_t kRoutineSpacing = 16;

// The program's routines: one far address per routine for the whole process,
// in the order they were first registered.
std::vector<void (*)()>& program_routines() {
    static std::vector<void (*)()> routines;
    return routines;
}

std::int64_t host_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::uint32_t make_far(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 16) | offset;
}

// Runs code as interrupt code: interrupts stay off until it returns (or
// unwinds), then the previous state comes back.
class HandlerScope {
public:
    explicit HandlerScope(bool& in_handler) : flag_(in_handler), saved_(in_handler) { flag_ = true; }
    ~HandlerScope() { flag_ = saved_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

Machine::Machine(const Config& config) : config_(config) {
    if (config.memory_kb < Config::kMinMemoryKb || config.memory_kb > Config::kMaxMemoryKb)
        throw std::invalid_argument("memory size must be " + std::to_string(Config::kMinMemoryKb) +
                                    " to " + std::to_string(Config::kMaxMemoryKb) + " KB");
    memory_ = std::make_unique<Memory>(config.memory_kb * 1024u);
    ports_ = std::make_unique<PortBus>();
    pic_ = std::make_unique<PicPair>();
    scheduler_ = std::make_unique<Scheduler>();
    keyboard_ = std::make_unique<Keyboard>();
    drives_ = std::make_unique<DosDrives>(config);
    ports_->attach(0x20, 0x21, pic_.get());
    ports_->attach(0xA0, 0xA1, pic_.get());
    install_bios_vectors();
    machines().push_back(this);
}

Machine::~Machine() {
    // Devices go first, latest attached first, while the bus and the
    // controllers they may detach from are still there.
    while (!devices_.empty()) devices_.pop_back();
    std::erase(machines(), this);
}

Machine& Machine::current() {
    if (machines().empty()) throw std::logic_error("no machine has been built");
    return *machines().back();
}

bool Machine::has_current() { return !machines().empty(); }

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

nanoseconds Machine::now() const {
    if (realtime_) return host_clock_ns() - host_start_;
    return virtual_now_;
}

void Machine::set_realtime(bool realtime) {
    if (realtime == realtime_) return;
    const nanoseconds t = now();
    realtime_ = realtime;
    if (realtime)
        host_start_ = host_clock_ns() - t;  // carry on from the same machine time
    else
        virtual_now_ = t;
}

void Machine::hold_clock(nanoseconds waited) {
    if (realtime_ && waited > 0) host_start_ += waited;
}

void Machine::advance(nanoseconds dt) {
    if (!realtime_ && dt > 0) virtual_now_ += dt;
    scheduler_->run_until(now());
}

void Machine::sync() {
    scheduler_->run_until(now());
    // A device event that catches the machine up takes no interrupt inside
    // itself: that waits for the next service call of the program.
    if (!scheduler_->running()) deliver_interrupts();
}

void Machine::pass_time(nanoseconds dt) {
    const nanoseconds target = now() + (dt > 0 ? dt : 0);
    sync();
    if (realtime_) {
        // Sleep in short steps so that device events and interrupts keep
        // their pace while the program waits.
        constexpr nanoseconds kStep = kMillisecond;
        while (now() < target) {
            const nanoseconds left = target - now();
            const nanoseconds next = scheduler_->next_due() - now();
            nanoseconds step = left < kStep ? left : kStep;
            if (next > 0 && next < step) step = next;
            std::this_thread::sleep_for(std::chrono::nanoseconds(step));
            sync();
        }
        return;
    }
    while (virtual_now_ < target) {
        const nanoseconds due = scheduler_->next_due();
        virtual_now_ = due > virtual_now_ && due < target ? due : target;
        sync();
    }
}

// ------------------------------------------------------------------ interrupts

void Machine::deliver_interrupts() {
    for (int taken = 0; taken < kMaxDeliveriesPerSync; ++taken) {
        if (!interrupts_enabled() || pic_->pending_vector() < 0) return;
        const int vector_number = pic_->acknowledge();
        if (vector_number < 0) return;
        call_far(vector(vector_number));
    }
}

bool Machine::has_code(std::uint32_t far_address) const {
    const std::uint16_t segment = far_address >> 16;
    const std::uint16_t offset = far_address & 0xFFFF;
    if (offset % kRoutineSpacing != 0) return false;
    if (segment == kProgramCodeSegment) return offset / kRoutineSpacing < program_routines().size();
    if (segment == kBiosSegment && offset >= kBuiltinBase)
        return static_cast<std::size_t>((offset - kBuiltinBase) / kRoutineSpacing) < builtins_.size();
    return false;
}

void Machine::call_far(std::uint32_t far_address) {
    if (!has_code(far_address)) {
        std::fprintf(stderr, "Machine: call to %04X:%04X, where there is no code\n",
                     static_cast<unsigned>(far_address >> 16), static_cast<unsigned>(far_address & 0xFFFF));
        throw ProgramExit{3};
    }
    const std::uint16_t segment = far_address >> 16;
    const std::uint16_t offset = far_address & 0xFFFF;
    HandlerScope scope(in_handler_);
    if (segment == kProgramCodeSegment) {
        program_routines()[offset / kRoutineSpacing]();
    } else {
        // Copy: a built-in routine may register others while it runs.
        std::function<void()> routine = builtins_[(offset - kBuiltinBase) / kRoutineSpacing];
        routine();
    }
}

// ------------------------------------------------------------------ code addresses

std::uint32_t Machine::register_routine(void (*routine)()) {
    auto& routines = program_routines();
    std::size_t index = 0;
    while (index < routines.size() && routines[index] != routine) ++index;
    if (index == routines.size()) {
        if (routines.size() >= 0x10000 / kRoutineSpacing)
            throw std::length_error("too many program routines for one code segment");
        routines.push_back(routine);
    }
    return make_far(kProgramCodeSegment, static_cast<std::uint16_t>(index * kRoutineSpacing));
}

std::uint32_t Machine::register_builtin(std::function<void()> routine) {
    if (builtins_.size() >= (0x10000 - kBuiltinBase) / kRoutineSpacing)
        throw std::length_error("too many built-in routines for the ROM segment");
    builtins_.push_back(std::move(routine));
    return make_far(kBiosSegment,
                    static_cast<std::uint16_t>(kBuiltinBase + (builtins_.size() - 1) * kRoutineSpacing));
}

std::uint32_t Machine::vector(int n) const {
    const std::uint32_t at = Memory::kVectorTable + 4u * static_cast<std::uint32_t>(n & 0xFF);
    const std::uint16_t offset = memory_->read16(at);
    const std::uint16_t segment = memory_->read16(at + 2);
    return make_far(segment, offset);
}

void Machine::set_vector(int n, std::uint32_t far_address) {
    const std::uint32_t at = Memory::kVectorTable + 4u * static_cast<std::uint32_t>(n & 0xFF);
    memory_->write16(at, static_cast<std::uint16_t>(far_address & 0xFFFF));
    memory_->write16(at + 2, static_cast<std::uint16_t>(far_address >> 16));
}

}  // namespace pc
