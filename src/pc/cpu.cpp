// The CPU's interrupt state, interrupt delivery, the vector table and the
// far addresses of code.
#include "cpu.h"

#include <cstdio>
#include <stdexcept>

#include "memory.h"
#include "pic8259.h"
#include "runtime_context.h"

namespace pc {

namespace {

// Built-in routines sit in the ROM segment from this offset, 16 bytes apart.
constexpr std::uint16_t kBuiltinBase = 0x1000;
constexpr std::uint16_t kRoutineSpacing = 16;

// The segment goes in the high half, so F000:1010 becomes F0001010h. This is a packed pair, not a
// physical address.
constexpr std::uint32_t make_far(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 16) | offset;
}

// Runs code as interrupt code: interrupts stay off until it returns (or
// unwinds), then the previous state comes back.
class HandlerScope {
public:
    // Restoring the saved value instead of clearing the flag lets calls nest: when an inner
    // routine returns to an outer one, interrupts stay off until the outer one ends too.
    explicit HandlerScope(bool& in_handler) : flag_(in_handler), saved_(in_handler) { flag_ = true; }
    ~HandlerScope() { flag_ = saved_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

void Cpu::deliver_interrupts(PicPair& pic, int max_deliveries) {
    for (int taken = 0; taken < max_deliveries; ++taken) {
        // Checked again on each pass, because the routine just run may have changed the interrupt
        // flag or what is pending. Called from inside a handler, this returns at once.
        if (!interrupts_enabled() || pic.pending_vector() < 0) return;
        const int vector_number = pic.acknowledge();
        if (vector_number < 0) return;
        // The vector is read only now, so a routine that changes the table affects the very next
        // delivery.
        call_far(vector(vector_number));
    }
}

bool Cpu::has_code(std::uint32_t far_address) const {
    const std::uint16_t segment = far_address >> 16;
    const std::uint16_t offset = far_address & 0xFFFF;
    // Only the first byte of a 16-byte slot counts as an entry point. F000:1020 is built-in number
    // 2 and needs at least three registered; F000:1028 is refused.
    if (offset % kRoutineSpacing != 0) return false;
    if (segment == kProgramCodeSegment) return offset / kRoutineSpacing < RuntimeContext::instance().routine_count();
    if (segment == kBiosSegment && offset >= kBuiltinBase)
        return static_cast<std::size_t>((offset - kBuiltinBase) / kRoutineSpacing) < builtins_.size();
    return false;
}

void Cpu::call_far(std::uint32_t far_address) {
    // This test also guards the unchecked indexing below. It comes before the scope is made, so a
    // bad address leaves the handler flag untouched.
    if (!has_code(far_address)) {
        std::fprintf(stderr, "Machine: call to %04X:%04X, where there is no code\n",
                     static_cast<unsigned>(far_address >> 16), static_cast<unsigned>(far_address & 0xFFFF));
        throw ProgramExit{3};
    }
    const std::uint16_t segment = far_address >> 16;
    const std::uint16_t offset = far_address & 0xFFFF;
    HandlerScope scope(in_handler_);
    if (segment == kProgramCodeSegment) {
        RuntimeContext::instance().routine(offset / kRoutineSpacing)();
    } else {
        // Copy: a built-in routine may register others while it runs.
        std::function<void()> routine = builtins_[(offset - kBuiltinBase) / kRoutineSpacing];
        routine();
    }
}

std::uint32_t Cpu::register_routine(void (*routine)()) {
    // The limit is 10000h / 16 = 4096 routines, so the highest index, 4095, gives offset FFF0h and
    // still fits 16 bits.
    const long index = RuntimeContext::instance().routine_index(routine, 0x10000 / kRoutineSpacing);
    if (index < 0) throw std::length_error("too many program routines for one code segment");
    return make_far(kProgramCodeSegment, static_cast<std::uint16_t>(index * kRoutineSpacing));
}

std::uint32_t Cpu::register_builtin(std::function<void()> routine) {
    // Starting at 1000h leaves room for 3840 routines, the last at FFF0h; one more would wrap the
    // offset to 0.
    if (builtins_.size() >= (0x10000 - kBuiltinBase) / kRoutineSpacing)
        throw std::length_error("too many built-in routines for the ROM segment");
    builtins_.push_back(std::move(routine));
    return make_far(kBiosSegment, static_cast<std::uint16_t>(kBuiltinBase + (builtins_.size() - 1) * kRoutineSpacing));
}

std::uint32_t Cpu::vector(int n) const {
    // Each entry takes four bytes, offset word first, so vector 21h lies 84h bytes into the table.
    // The mask keeps any n within the 256 entries.
    const std::uint32_t at = Memory::kVectorTable + 4u * static_cast<std::uint32_t>(n & 0xFF);
    const std::uint16_t offset = memory_.read16(at);
    const std::uint16_t segment = memory_.read16(at + 2);
    return make_far(segment, offset);
}

// The address is stored unchecked; one without code behind it shows up only when call_far is given
// it.
void Cpu::set_vector(int n, std::uint32_t far_address) {
    const std::uint32_t at = Memory::kVectorTable + 4u * static_cast<std::uint32_t>(n & 0xFF);
    memory_.write16(at, static_cast<std::uint16_t>(far_address & 0xFFFF));
    memory_.write16(at + 2, static_cast<std::uint16_t>(far_address >> 16));
}

}  // namespace pc
