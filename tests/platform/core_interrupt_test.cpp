// Vectors, the program's routines under far addresses, software interrupts
// and the delivery of hardware interrupts.
#include <stdexcept>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "cpu.h"
#include "runtime_context.h"

namespace {

using zeb::inportb;
using zeb::outportb;
using zeb::REGPACK;

std::uint32_t get_vector(int n) {
    REGPACK r{};
    r.r_ax = static_cast<std::uint16_t>(0x3500 | n);
    zeb::intr(0x21, &r);
    return (static_cast<std::uint32_t>(r.r_es) << 16) | r.r_bx;
}

void set_vector(int n, std::uint32_t fa) {
    REGPACK r{};
    r.r_ax = static_cast<std::uint16_t>(0x2500 | n);
    r.r_ds = static_cast<std::uint16_t>(zeb::far_segment(fa));
    r.r_dx = static_cast<std::uint16_t>(zeb::far_offset(fa));
    zeb::intr(0x21, &r);
}

// What the handlers saw.
std::vector<std::string> g_log;
bool g_enabled_inside = true;

void line7_handler() {
    g_enabled_inside = pc::RuntimeContext::instance().machine().interrupts_enabled();
    g_log.push_back("7");
    // A higher line rises while this one runs: it must wait for the return.
    pc::RuntimeContext::instance().machine().pic().raise(3);
    (void)inportb(0x3DA);
    g_log.push_back("7 end");
    outportb(0x20, 0x20);
}
void line3_handler() {
    g_log.push_back("3");
    outportb(0x20, 0x20);
}
void silent_handler() { g_log.push_back("silent"); }  // no EOI
void software_routine() { g_log.push_back("int 60"); }

class CoreInterrupts : public CoreMachine {
protected:
    void SetUp() override {
        CoreMachine::SetUp();
        g_log.clear();
        g_enabled_inside = true;
    }
};

TEST_F(CoreInterrupts, VectorsAreFarPointersInTheTableAtZero) {
    const std::uint32_t fa = zeb::far_address(line3_handler);
    const std::uint32_t old = get_vector(0x0F);
    set_vector(0x0F, fa);
    EXPECT_EQ(get_vector(0x0F), fa);
    // Stored as offset then segment, little-endian, at 4 * n.
    const std::uint8_t* table = mem().base();
    EXPECT_EQ(table[0x3C] | table[0x3D] << 8, int(zeb::far_offset(fa)));
    EXPECT_EQ(table[0x3E] | table[0x3F] << 8, int(zeb::far_segment(fa)));
    // What a program writes into the table directly is what INT 21h reads.
    mem().write16(4 * 0x60, 0x1234);
    mem().write16(4 * 0x60 + 2, 0xABCD);
    EXPECT_EQ(get_vector(0x60), 0xABCD1234u);
    // Restoring the saved vector gives the power-on routine back.
    set_vector(0x0F, old);
    EXPECT_EQ(m().vector(0x0F), old);
    EXPECT_TRUE(m().has_code(old));
}

TEST_F(CoreInterrupts, FarAddressesOfRoutinesAreStableAndDistinct) {
    const std::uint32_t a = zeb::far_address(line7_handler);
    const std::uint32_t b = zeb::far_address(line3_handler);
    EXPECT_NE(a, b);
    EXPECT_EQ(zeb::far_address(line7_handler), a);
    pc::Machine other(config_);  // a new machine: same addresses
    EXPECT_EQ(zeb::far_address(line3_handler), b);
    EXPECT_EQ(zeb::far_segment(a), pc::Machine::kProgramCodeSegment);
}

// Built-in routines fill the ROM segment from F000:1000h, 16 bytes apart:
// 3840 of them, the last at F000:FFF0h; one more is refused.
TEST_F(CoreInterrupts, BuiltInRoutinesFillTheRomSegmentAndNoMore) {
    pc::Cpu cpu(mem());
    int calls = 0;
    EXPECT_EQ(cpu.register_builtin([&calls] { ++calls; }), 0xF0001000u);
    EXPECT_FALSE(cpu.has_code(0xF0000FF0u));
    EXPECT_FALSE(cpu.has_code(0xF0001010u));
    for (int i = 1; i < 3839; ++i) cpu.register_builtin([] {});
    EXPECT_EQ(cpu.register_builtin([&calls] { calls += 10; }), 0xF000FFF0u);
    EXPECT_TRUE(cpu.has_code(0xF000FFF0u));
    EXPECT_FALSE(cpu.has_code(0xF000FFF8u));
    EXPECT_THROW(cpu.register_builtin([] {}), std::length_error);
    cpu.call_far(0xF0001000u);
    cpu.call_far(0xF000FFF0u);
    EXPECT_EQ(calls, 11);
}

// The run-time calls act on the context's machine: the latest one built
// that is still alive; when it goes, the one before it again.
TEST_F(CoreInterrupts, TheRunTimeActsOnTheLatestMachineStillAlive) {
    pc::RuntimeContext& context = pc::RuntimeContext::instance();
    ASSERT_EQ(&context.machine(), &m());
    {
        pc::Machine other(config_);
        EXPECT_EQ(&context.machine(), &other);
        zeb::disable();
        EXPECT_FALSE(other.interrupt_flag());
        EXPECT_TRUE(m().interrupt_flag()) << "the older machine is not touched";
        zeb::enable();
    }
    EXPECT_EQ(&context.machine(), &m());
    zeb::disable();
    EXPECT_FALSE(m().interrupt_flag());
    zeb::enable();
}

TEST_F(CoreInterrupts, PowerOnVectorsEndTheInterruptOrReturn) {
    // Unclaimed hardware lines are acknowledged and ended by the BIOS.
    outportb(0x21, 0x00);
    outportb(0xA1, 0x00);
    for (int line : {0, 5, 7, 9, 15}) {
        pic().raise(line);
        (void)inportb(0x80);
        EXPECT_EQ(pic().isr(0), 0) << line;
        EXPECT_EQ(pic().isr(1), 0) << line;
        EXPECT_EQ(pic().irr(0) | pic().irr(1), 0) << line;
    }
    // INT 33h without a mouse driver is an IRET: AX comes back unchanged.
    REGPACK r{};
    r.r_ax = 0x0000;
    zeb::intr(0x33, &r);
    EXPECT_EQ(r.r_ax, 0x0000);
    // A DOS function we do not provide says so.
    r = REGPACK{};
    r.r_ax = 0x4400;
    zeb::intr(0x21, &r);
    EXPECT_EQ(r.r_flags & 1, 1);
    EXPECT_EQ(r.r_ax, 1);
}

TEST_F(CoreInterrupts, HandlersRunWithInterruptsOffAndNeverNest) {
    set_vector(0x0F, zeb::far_address(line7_handler));
    set_vector(0x0B, zeb::far_address(line3_handler));
    outportb(0x21, inportb(0x21) & 0x77);  // open lines 3 and 7
    pic().raise(7);
    EXPECT_TRUE(g_log.empty()) << "nothing runs between service calls";
    (void)inportb(0x80);
    EXPECT_EQ(g_log, (std::vector<std::string>{"7", "7 end", "3"}));
    EXPECT_FALSE(g_enabled_inside);
    EXPECT_TRUE(m().interrupts_enabled()) << "back on after the handler";
}

TEST_F(CoreInterrupts, DisableHoldsDeliveryUntilEnable) {
    set_vector(0x0B, zeb::far_address(line3_handler));
    outportb(0x21, 0xF0);
    zeb::disable();
    pic().raise(3);
    (void)inportb(0x80);
    zeb::delay(10);
    zeb::idle();
    EXPECT_TRUE(g_log.empty());
    zeb::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"3"}));
}

TEST_F(CoreInterrupts, InServiceLineWithoutEoiBlocksUntilEoi) {
    set_vector(0x0D, zeb::far_address(silent_handler));
    outportb(0x21, 0xD8);  // open line 5
    pic().raise(5);
    (void)inportb(0x80);
    pic().lower(5);
    pic().raise(5);
    (void)inportb(0x80);
    EXPECT_EQ(g_log.size(), 1u) << "still in service";
    outportb(0x20, 0x20);
    EXPECT_EQ(g_log.size(), 2u) << "the second request right after the EOI";
}

TEST_F(CoreInterrupts, SoftwareInterruptRunsTheRoutineOnItsVector) {
    set_vector(0x60, zeb::far_address(software_routine));
    REGPACK r{};
    zeb::intr(0x60, &r);
    EXPECT_EQ(g_log, (std::vector<std::string>{"int 60"}));
    // A vector pointing where there is no code ends the run as an internal error.
    set_vector(0x61, 0x12345678);
    EXPECT_THROW(zeb::intr(0x61, &r), pc::ProgramExit);
}

}  // namespace

namespace {

TEST(CoreBoard, Int33GoesToTheMouseDriverWhenOneIsFitted) {
    for (bool fitted : {true, false}) {
        pc::Config config;
        config.mouse = fitted;
        config.card = false;
        auto machine = pc::build_pc(config);
        EXPECT_EQ(machine->mouse() != nullptr, fitted);
        zeb::REGPACK r{};
        r.r_ax = 0x0000;  // reset and detect
        zeb::intr(0x33, &r);
        EXPECT_EQ(r.r_ax, fitted ? 0xFFFF : 0x0000) << "fitted " << fitted;
    }
}

}  // namespace
