// The run-time services of dos.h that belong to the machine's core: port I/O,
// the CPU's interrupt flag, software interrupts and vectors, memory, time,
// the keyboard and the end of the program.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos.h"
#include "drives.h"
#include "keyboard.h"
#include "machine.h"
#include "runtime_context.h"
#include "memory.h"
#include "scheduler.h"
#include "title.h"
#include "mouse_driver.h"

namespace zeb {

namespace {

pc::Machine& machine() { return pc::RuntimeContext::instance().machine(); }

// Each port access takes about a microsecond of bus time, so a loop that
// polls a device always sees it move on.
constexpr pc::nanoseconds kPortAccess = pc::kMicrosecond;
// A poll that finds nothing gives up 1 ms when no host is there to do it.
constexpr pc::nanoseconds kIdleSlice = pc::kMillisecond;

constexpr std::uint16_t kCarryFlag = 0x0001;

void dos_services(REGPACK& r) {
    pc::Machine& m = machine();
    const unsigned function = r.r_ax >> 8;
    const int vector_number = r.r_ax & 0xFF;
    switch (function) {
    case 0x25:  // set interrupt vector AL to DS:DX
        m.set_vector(vector_number, (static_cast<std::uint32_t>(r.r_ds) << 16) | r.r_dx);
        break;
    case 0x35: {  // get interrupt vector AL into ES:BX
        const std::uint32_t fa = m.vector(vector_number);
        r.r_es = static_cast<std::uint16_t>(fa >> 16);
        r.r_bx = static_cast<std::uint16_t>(fa & 0xFFFF);
        break;
    }
    case 0x5B: {  // create new file DS:DX with attributes CX: handle in AX
        const std::uint32_t at = (static_cast<std::uint32_t>(r.r_ds) << 4) + r.r_dx;
        pc::Memory& memory = m.memory();
        const char* name = reinterpret_cast<const char*>(memory.base() + std::min(at, memory.size()));
        const std::size_t room = memory.size() - std::min(at, memory.size());
        const std::size_t length = strnlen(name, room);
        int handle = length < room ? m.drives().create_new(std::string_view(name, length), r.r_cx) : -1;
        if (length >= room) errno = ENOENT;
        if (handle >= 0) {
            r.r_ax = static_cast<std::uint16_t>(handle);
            r.r_flags &= static_cast<std::uint16_t>(~kCarryFlag);
        } else {
            // DOS's codes: 50h file exists, 4 too many open files, 5 access
            // denied, 3 path not found.
            r.r_ax = errno == EEXIST ? 0x50 : errno == EMFILE ? 0x04 : errno == ENOENT ? 0x03 : 0x05;
            r.r_flags |= kCarryFlag;
        }
        break;
    }
    default:  // not provided: "invalid function", carry set
        r.r_ax = 0x0001;
        r.r_flags |= kCarryFlag;
        break;
    }
}

}  // namespace

// ---------------------------------------------------------------- ports, CPU

unsigned char inportb(unsigned port) {
    pc::Machine& m = machine();
    m.sync();
    const std::uint8_t value = m.ports().read(static_cast<std::uint16_t>(port));
    m.advance(kPortAccess);
    m.sync();
    return value;
}

void outportb(unsigned port, unsigned char value) {
    pc::Machine& m = machine();
    m.sync();
    m.ports().write(static_cast<std::uint16_t>(port), value);
    m.advance(kPortAccess);
    m.sync();
}

void disable() {
    pc::Machine& m = machine();
    m.sync();
    m.set_interrupt_flag(false);
}

void enable() {
    pc::Machine& m = machine();
    m.set_interrupt_flag(true);
    m.sync();  // a request that waited is taken now
}

void intr(int intno, REGPACK* regs) {
    pc::Machine& m = machine();
    m.sync();
    intno &= 0xFF;
    if (intno == 0x21) {
        dos_services(*regs);
    } else if (intno == 0x33 && m.mouse() != nullptr) {
        m.mouse()->int33(*regs);
    } else {
        m.call_far(m.vector(intno));
    }
    m.sync();
}

std::uint32_t far_address(interrupt_routine routine) { return machine().register_routine(routine); }

// ---------------------------------------------------------------- memory

void* farmalloc(std::uint32_t nbytes) { return machine().memory().farmalloc(nbytes); }
void* farrealloc(void* block, std::uint32_t nbytes) { return machine().memory().farrealloc(block, nbytes); }
void farfree(void* block) { machine().memory().farfree(block); }
std::uint32_t farcoreleft() { return machine().memory().farcoreleft(); }

std::uint32_t physical_address(const void* p) {
    pc::Memory& memory = machine().memory();
    // One past the end is still an address (the end of a block at the top).
    const auto* byte = static_cast<const std::uint8_t*>(p);
    if (byte < memory.base() || byte > memory.base() + memory.size())
        assert_fail("physical_address of a pointer outside conventional memory", ZEB_SOURCE_NAME, __LINE__);
    return static_cast<std::uint32_t>(byte - memory.base());
}

void* program_data(std::uint32_t nbytes) { return machine().memory().program_data(nbytes); }

void setmem(void* dest, std::uint32_t n, char value) {
    if (n != 0) std::memset(dest, static_cast<unsigned char>(value), n);
}

// ---------------------------------------------------------------- time

long clock() {
    pc::Machine& m = machine();
    m.sync();
    // 18.2 ticks a second: ticks = ns * 182 / 10^10.
    return static_cast<long>(static_cast<__int128>(m.now()) * 182 / 10'000'000'000LL);
}

void delay(unsigned milliseconds) {
    machine().pass_time(static_cast<pc::nanoseconds>(milliseconds) * pc::kMillisecond);
}

void idle() {
    pc::Machine& m = machine();
    m.sync();
    if (m.host() != nullptr)
        m.host()->idle();
    else
        m.advance(kIdleSlice);
    m.sync();
    if (m.take_quit_request()) throw QuitRequest{};
}

// ---------------------------------------------------------------- keyboard

int kbhit() {
    pc::Machine& m = machine();
    m.sync();
    if (m.keyboard().char_ready()) return 1;
    idle();  // a poll that found nothing
    return m.keyboard().char_ready() ? 1 : 0;
}

int getch() {
    pc::Machine& m = machine();
    m.sync();
    while (!m.keyboard().char_ready()) {
        // With no host and no device work left nothing can ever type a key:
        // end the wait as at the end of input instead of hanging.
        if (m.host() == nullptr && m.scheduler().empty()) throw QuitRequest{};
        idle();
    }
    return m.keyboard().read_char();
}

// ---------------------------------------------------------------- the title

void set_title(const char* title) {
    if (pc::RuntimeContext::instance().has_machine()) machine().set_title(title ? title : "");
}

// ---------------------------------------------------------------- program end

void exit(int status) {
    std::fflush(stdout);
    throw pc::ProgramExit{status};
}

void assert_fail(const char* expr, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expr, file, line);
    std::fflush(stderr);
    throw pc::ProgramExit{3};
}

}  // namespace zeb
