// Machine time: the cost of port accesses and polls, delay and clock, the
// scheduler of device events, and interrupts taken on time during a delay.
#include <chrono>
#include <vector>

#include "core_fixture.h"
#include "runtime_context.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;

using CoreTime = CoreMachine;

// Part ticks are cut off: 54 ms is 0.98 of a tick and reads 0, 55 ms is 1.001 and reads 1.
TEST_F(CoreTime, ClockTicksAgainstDelays) {
    struct Case {
        unsigned ms;
        long ticks;
    };
    // 18.2 ticks a second, counted from machine start.
    for (const Case c :
         {Case{0, 0}, Case{54, 0}, Case{55, 1}, Case{1000, 18}, Case{1099, 20}, Case{10000, 182}, Case{60000, 1092}}) {
        // A fresh machine for each case starts the clock at zero, so one case's delay does not
        // carry into the next.
        pc::Machine machine(config_);
        EXPECT_EQ(zeb::clock(), 0);
        zeb::delay(c.ms);
        EXPECT_EQ(machine.now(), c.ms * kMillisecond);
        EXPECT_EQ(zeb::clock(), c.ticks) << c.ms << " ms";
    }
    // Consecutive delays add up exactly.
    const long start = zeb::clock();
    for (int i = 0; i < 100; ++i) zeb::delay(10);
    // A tick lasts about 55 ms, so rounding each 10 ms delay to ticks would lose them all;
    // together they make 1000 ms, or 18 ticks.
    EXPECT_EQ(zeb::clock() - start, 18);
}

TEST_F(CoreTime, PortAccessesAndEmptyPollsCostTime) {
    for (int i = 0; i < 500; ++i) {
        (void)zeb::inportb(0x22E);
        zeb::outportb(0x226, 0);
    }
    // 500 passes of one read and one write are 1000 accesses at 1 microsecond each, so the clock
    // stands at exactly 1 ms for the checks that follow.
    EXPECT_EQ(m().now(), 1000 * kMicrosecond);
    zeb::idle();
    EXPECT_EQ(m().now(), 2 * kMillisecond);
    EXPECT_EQ(zeb::kbhit(), 0);
    EXPECT_EQ(m().now(), 3 * kMillisecond);
    // clock() itself takes no time: a loop must give up its slice.
    for (int i = 0; i < 100; ++i) (void)zeb::clock();
    EXPECT_EQ(m().now(), 3 * kMillisecond);
}

TEST_F(CoreTime, SchedulerRunsEventsInTimeThenScheduleOrder) {
    std::vector<int> order;
    pc::Scheduler& s = m().scheduler();
    s.at(300, [&] { order.push_back(3); });
    s.at(100, [&] { order.push_back(1); });
    const auto dropped = s.at(200, [&] { order.push_back(99); });
    s.at(200, [&] {
        order.push_back(2);
        s.at(250, [&] { order.push_back(25); });  // inside the window: runs too
        s.at(400, [&] { order.push_back(4); });
    });
    s.at(300, [&] { order.push_back(31); });
    EXPECT_TRUE(s.scheduled(dropped));
    s.cancel(dropped);
    EXPECT_FALSE(s.scheduled(dropped)) << "a cancelled event is forgotten";
    s.cancel(dropped);  // twice: nothing
    // A handle that names no event is ignored, like one already cancelled.
    s.cancel(12345);
    EXPECT_EQ(s.next_due(), 100);
    s.run_until(300);
    // The limit is inclusive, so both events at 300 run, in the order they were scheduled. The one
    // at 25's time of 250 was added while 200 was running and still comes before them.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 25, 3, 31}));
    EXPECT_EQ(s.next_due(), 400);
    s.run_until(399);
    EXPECT_EQ(order.size(), 5u);
    s.run_until(400);
    EXPECT_TRUE(s.empty());
    // With nothing scheduled, next_due gives the largest time, so it compares as later than any
    // real one.
    EXPECT_EQ(s.next_due(), INT64_MAX);
}

// The handler is a plain function and can capture nothing, so it records its times in this global,
// which the test clears first.
std::vector<pc::nanoseconds> g_taken;
void timed_handler() {
    g_taken.push_back(pc::RuntimeContext::instance().machine().now());
    zeb::outportb(0x20, 0x20);
}

TEST_F(CoreTime, InterruptsAreTakenWhenTheyHappenDuringADelay) {
    g_taken.clear();
    m().set_vector(0x0F, zeb::far_address(timed_handler));
    zeb::outportb(0x21, 0x78);
    const pc::nanoseconds t0 = m().now();
    // A device that interrupts every 300 ms, re-arming itself.
    std::function<void()> tick = [&] {
        // Requests latch on a rising edge, so the line must drop first; otherwise only the first
        // tick would interrupt.
        m().pic().lower(7);
        m().pic().raise(7);
        // The function captures itself by reference, so it has to outlive every run. The delay
        // ends at 1000 ms, before the event re-armed for 1200 ms.
        m().scheduler().at(m().now() + 300 * kMillisecond, tick);
    };
    m().scheduler().at(t0 + 300 * kMillisecond, tick);
    zeb::delay(1000);
    EXPECT_EQ(g_taken, (std::vector<pc::nanoseconds>{t0 + 300 * kMillisecond, t0 + 600 * kMillisecond,
                                                     t0 + 900 * kMillisecond}));
    EXPECT_EQ(m().now(), t0 + 1000 * kMillisecond);
}

TEST_F(CoreTime, VirtualTimeIsTheSameOnEveryRun) {
    auto run = [this] {
        pc::Machine machine(config_);
        std::vector<long> seen;
        for (int i = 0; i < 50; ++i) {
            zeb::delay(37);
            (void)zeb::inportb(0x201);
            (void)zeb::kbhit();
            seen.push_back(zeb::clock());
        }
        // The exact time in nanoseconds is compared too, as clock ticks alone would hide a drift
        // of less than a tick.
        seen.push_back(static_cast<long>(machine.now()));
        return seen;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(CoreTime, RealtimeFollowsTheHostClockFromTheSameMachineTime) {
    zeb::delay(500);
    m().set_realtime(true);
    // Switching over continues from the 500 ms already reached instead of jumping to the host's
    // own clock.
    EXPECT_GE(m().now(), 500 * kMillisecond);
    const auto host_start = std::chrono::steady_clock::now();
    zeb::delay(30);
    const auto slept = std::chrono::steady_clock::now() - host_start;
    // Only lower bounds are checked, because a host sleep may overrun.
    EXPECT_GE(slept, std::chrono::milliseconds(30));
    EXPECT_GE(m().now(), 530 * kMillisecond);
    m().set_realtime(false);
    const pc::nanoseconds frozen = m().now();
    EXPECT_EQ(m().now(), frozen) << "virtual again: time stands until the program moves it";
}

}  // namespace
