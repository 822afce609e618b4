// The INT 33h mouse driver: its functions, the cursor counter, ranges and
// the event handler with its condition mask.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dos.h"
#include "machine.h"
#include "runtime_context.h"
#include "mouse_driver.h"

namespace {

// Drives the mouse driver from both sides: programs' calls go in through interrupt 33h with a
// register block, and the host's movements and button changes go in through the driver's own
// methods. The results are read back through function 3, the driver's accessors or the calls
// logged in g_calls. The event handler is a plain function without a context argument, so it
// reaches the machine through the runtime context and leaves what it saw in that global list,
// which is emptied before each fixture test. A test that expects events installs its handler after
// the reset call, because a reset removes it.
struct HandlerCall {
    std::uint16_t ax, bx, cx, dx;
    bool in_handler;
};
std::vector<HandlerCall> g_calls;

void record_handler() {
    pc::Machine& m = pc::RuntimeContext::instance().machine();
    const zeb::REGPACK& r = m.mouse()->handler_registers();
    g_calls.push_back({r.r_ax, r.r_bx, r.r_cx, r.r_dx, m.in_handler()});
}

void other_handler() {}

class Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        pc::Config config;
        config.card = false;
        machine_ = pc::build_pc(config);
        ASSERT_NE(machine_->mouse(), nullptr);
    }

    // The one register block carries the arguments in and the results out, so the returned copy
    // holds whatever the driver changed. Registers not given are zero.
    zeb::REGPACK call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
                      std::uint16_t es = 0) {
        zeb::REGPACK r{};
        r.r_ax = ax;
        r.r_bx = bx;
        r.r_cx = cx;
        r.r_dx = dx;
        r.r_es = es;
        zeb::intr(0x33, &r);
        return r;
    }
    // Function 0Ch takes the condition mask in CX and the handler's far address in ES:DX, so the
    // address is split into segment and offset.
    void install(std::uint16_t mask, zeb::interrupt_routine routine = record_handler) {
        const std::uint32_t fa = zeb::far_address(routine);
        call(0x0C, 0, mask, static_cast<std::uint16_t>(zeb::far_offset(fa)),
             static_cast<std::uint16_t>(zeb::far_segment(fa)));
    }
    pc::MouseDriver& mouse() { return *machine_->mouse(); }

    std::unique_ptr<pc::Machine> machine_;
};

TEST_F(Mouse, ResetReportsTheDriverAndStartsHiddenCentredWithFullRanges) {
    // A handler, a visible cursor and a position away from the centre are set first, so that the
    // checks below show the reset undoing them.
    install(0x02);
    call(0x01);
    call(0x04, 0, 10, 10);
    const auto r = call(0x00);
    EXPECT_EQ(r.r_ax, 0xFFFF);
    EXPECT_EQ(r.r_bx, 2);
    EXPECT_FALSE(mouse().cursor_shown());
    EXPECT_EQ(mouse().cursor_counter(), -1);
    const auto pos = call(0x03);
    EXPECT_EQ(pos.r_cx, 320);
    EXPECT_EQ(pos.r_dx, 240);
    EXPECT_EQ(mouse().event_mask(), 0);
    mouse().host_button(0, true);  // the old handler is gone
    EXPECT_TRUE(g_calls.empty());
    mouse().host_move(5000, 5000);
    EXPECT_EQ(call(0x03).r_cx, 639);
    EXPECT_EQ(call(0x03).r_dx, 479);
}

// Each hide needs its own show: from 0, two hides give -2, so the first show only reaches -1 and
// the cursor stays hidden until the second.
TEST_F(Mouse, TheCursorShowsOnlyWhileShowsMatchHides) {
    call(0x00);
    struct Step {
        std::uint16_t function;
        bool shown;
    };
    const Step steps[] = {
        {0x01, true},   // -1 -> 0
        {0x01, true},   // stays at 0: show never goes above
        {0x02, false},  // one hide hides it again
        {0x02, false},  // -2
        {0x01, false},  // -1
        {0x01, true},   // 0
    };
    for (const Step& s : steps) {
        call(s.function);
        EXPECT_EQ(mouse().cursor_shown(), s.shown) << "after function " << s.function;
    }
}

TEST_F(Mouse, PositionAndButtonsReadBackThroughFunction3) {
    call(0x00);
    mouse().host_move(100, 200);
    mouse().host_button(0, true);
    mouse().host_button(2, true);
    auto r = call(0x03);
    // Bit n stands for button n: 1 for button 0 plus 4 for button 2 gives 5.
    EXPECT_EQ(r.r_bx, 0x05);  // left and middle held
    EXPECT_EQ(r.r_cx, 100);
    EXPECT_EQ(r.r_dx, 200);
    mouse().host_button(0, false);
    EXPECT_EQ(call(0x03).r_bx, 0x04);
    // A fourth button, or none, is no button of the driver's.
    mouse().host_button(3, true);
    mouse().host_button(-1, true);
    EXPECT_EQ(call(0x03).r_bx, 0x04);
}

TEST_F(Mouse, RangesAreOrderedAndClampThePosition) {
    call(0x00);
    // The bounds are swapped into 100 to 600 across, and the next call's into 10 to 50 down. The
    // centre's 320 already fits, while its 240 is pulled to 50.
    call(0x07, 0, 600, 100);  // given the wrong way round
    call(0x08, 0, 50, 10);
    auto r = call(0x03);  // the centre moved into the new box
    EXPECT_EQ(r.r_cx, 320);
    EXPECT_EQ(r.r_dx, 50);
    call(0x04, 0, 0, 0);
    r = call(0x03);
    EXPECT_EQ(r.r_cx, 100);
    EXPECT_EQ(r.r_dx, 10);
    mouse().host_move(639, 479);
    EXPECT_EQ(mouse().x(), 600);
    EXPECT_EQ(mouse().y(), 50);
    // The coordinate is read as signed, so -5 is held at the lower bound of 100. Read as unsigned
    // it would be 65531 and end at 600.
    call(0x04, 0, static_cast<std::uint16_t>(-5), 30);  // negative x
    EXPECT_EQ(mouse().x(), 100);
    EXPECT_EQ(mouse().y(), 30);
}

TEST_F(Mouse, TheHandlerSeesOnlyTheEventsOfItsMask) {
    struct Case {
        std::uint16_t mask;
        int button;  // -1: a movement
        bool down;
        std::uint16_t condition;  // 0: the handler is not called
    };
    // Each button has a press bit and a release bit: 02h and 04h for button 0, 08h and 10h for
    // button 1, 20h and 40h for button 2, with 01h for movement. With mask 7Fh the handler still
    // gets 08h alone, the event that happened and not the mask.
    const Case cases[] = {
        {0x02, 0, true, 0x02}, {0x02, 0, false, 0},    {0x02, 1, true, 0},      {0x02, 2, true, 0},
        {0x02, -1, false, 0},  {0x04, 0, false, 0x04}, {0x08, 1, true, 0x08},   {0x10, 1, false, 0x10},
        {0x20, 2, true, 0x20}, {0x40, 2, false, 0x40}, {0x01, -1, false, 0x01}, {0x7F, 1, true, 0x08},
        {0x00, 0, true, 0},
    };
    for (const Case& c : cases) {
        // The reset drops the previous case's handler, so the preparing button changes and
        // movement below reach none.
        call(0x00);
        for (int b = 0; b < 3; ++b) mouse().host_button(b, false);
        // Start from the opposite button state so that the event is a change.
        if (c.button >= 0) mouse().host_button(c.button, !c.down);
        mouse().host_move(10, 20);
        install(c.mask);
        g_calls.clear();
        if (c.button < 0)
            mouse().host_move(11, 22);
        else
            mouse().host_button(c.button, c.down);
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " button " << c.button << " down " << c.down);
        if (c.condition == 0) {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].ax, c.condition);
        // BX holds the buttons as they are after the event: pressing button 2 gives 4, and a
        // release gives 0 because the others were let go above.
        EXPECT_EQ(g_calls[0].bx, c.button >= 0 && c.down ? 1u << c.button : 0u);
        EXPECT_EQ(g_calls[0].cx, c.button < 0 ? 11 : 10);
        EXPECT_EQ(g_calls[0].dx, c.button < 0 ? 22 : 20);
        EXPECT_TRUE(g_calls[0].in_handler);  // entered as interrupt code
    }
}

TEST_F(Mouse, RepeatedButtonStatesAndStillMovesAreNotEvents) {
    call(0x00);
    install(0x7F);
    // The reset has put the pointer at 320, 240, so this moves it nowhere.
    mouse().host_move(320, 240);    // where it already is
    mouse().host_button(0, false);  // already up
    EXPECT_TRUE(g_calls.empty());
    mouse().host_button(0, true);
    mouse().host_button(0, true);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Mouse, ExchangeInstallsTheNewHandlerAndReturnsTheOld) {
    call(0x00);
    install(0x02);
    const std::uint32_t fa = zeb::far_address(other_handler);
    const auto r = call(0x14, 0, 0x08, static_cast<std::uint16_t>(zeb::far_offset(fa)),
                        static_cast<std::uint16_t>(zeb::far_segment(fa)));
    const std::uint32_t old = zeb::far_address(record_handler);
    // The exchange hands back the old mask in CX and the old address in ES:DX, the same registers
    // that brought the new ones.
    EXPECT_EQ(r.r_cx, 0x02);
    EXPECT_EQ(r.r_es, zeb::far_segment(old));
    EXPECT_EQ(r.r_dx, zeb::far_offset(old));
    EXPECT_EQ(mouse().event_mask(), 0x08);
    EXPECT_EQ(mouse().event_handler(), fa);
    mouse().host_button(0, true);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Mouse, AnEventWhileInterruptsAreOffWaitsUntilTheyAreOn) {
    call(0x00);
    install(0x02);
    zeb::disable();
    mouse().host_button(0, true);
    // Machine time passing is not enough to deliver the event while interrupts are off; it stays
    // counted as held.
    machine_->advance(pc::kMillisecond);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(mouse().held_events(), 1u);
    zeb::enable();
    machine_->advance(pc::kMillisecond);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].ax, 0x02);
    EXPECT_EQ(mouse().held_events(), 0u);
}

// This stands outside the fixture, whose set-up insists on a driver.
TEST(MouseAbsent, WithoutADriverInt33ChangesNothing) {
    pc::Config config;
    config.card = false;
    config.mouse = false;
    auto machine = pc::build_pc(config);
    EXPECT_EQ(machine->mouse(), nullptr);
    zeb::REGPACK r{};
    zeb::intr(0x33, &r);  // reset
    // A fitted driver would answer the reset with FFFFh and 2 buttons, so zeros left in place tell
    // a program that there is none.
    EXPECT_EQ(r.r_ax, 0);
    EXPECT_EQ(r.r_bx, 0);
}

}  // namespace
