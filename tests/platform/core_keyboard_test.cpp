// The BIOS keyboard buffer behind kbhit and getch, with and without a host.
#include "core_fixture.h"
#include "host.h"

namespace {

using CoreKeyboard = CoreMachine;

// A plain key takes one getch, while a key pushed with character 0 takes two: first the 0, then
// its scan code. The four pushes therefore give six reads.
TEST_F(CoreKeyboard, ExtendedKeysGiveZeroThenTheScanCode) {
    m().keyboard().push('a', 0x1E);
    m().keyboard().push(0, 0x48);  // Up
    m().keyboard().push(0x1B, 0x01);
    m().keyboard().push(0, 0x86);  // F12
    EXPECT_EQ(zeb::kbhit(), 1);
    EXPECT_EQ(zeb::getch(), 'a');
    EXPECT_EQ(zeb::getch(), 0);
    EXPECT_EQ(zeb::kbhit(), 1) << "the scan code is still to be read";
    EXPECT_EQ(zeb::getch(), 0x48);
    EXPECT_EQ(zeb::getch(), 0x1B);
    EXPECT_EQ(zeb::getch(), 0);
    EXPECT_EQ(zeb::getch(), 0x86);
    EXPECT_EQ(zeb::kbhit(), 0);
    // The first two kbhit calls found something waiting and cost nothing; only the last one adds
    // its 1 ms.
    EXPECT_EQ(m().now(), pc::kMillisecond) << "only the last, empty poll cost time";
}

TEST_F(CoreKeyboard, BufferKeepsOrderAndDropsBeyondItsCapacity) {
    for (std::size_t i = 0; i < pc::Keyboard::kCapacity; ++i)
        EXPECT_TRUE(m().keyboard().push(static_cast<std::uint8_t>('A' + i % 26), 0x1E));
    EXPECT_FALSE(m().keyboard().push('!', 0x02));
    // A refused push must not displace an older key, so the full capacity still comes out in
    // order, with no '!' in it. Neighbouring letters differ, so a swap or a skip would show.
    for (std::size_t i = 0; i < pc::Keyboard::kCapacity; ++i) ASSERT_EQ(zeb::getch(), int('A' + i % 26)) << i;
    EXPECT_EQ(zeb::kbhit(), 0);
}

TEST_F(CoreKeyboard, GetchWithNothingThatCouldTypeEndsLikeTheEndOfInput) {
    EXPECT_THROW(zeb::getch(), zeb::QuitRequest);
    // A key that a device event will push is waited for.
    m().scheduler().at(5 * pc::kMillisecond + 1, [this] { m().keyboard().push('x', 0x2D); });
    EXPECT_EQ(zeb::getch(), 'x');
    // The key falls due one nanosecond after 5 ms, yet getch returns at 6 ms, because it waits in
    // whole milliseconds.
    EXPECT_EQ(m().now(), 6 * pc::kMillisecond);
}

// A host whose every idle lets 1 ms pass and types a key on the third.
class TypingHost : public pc::Host {
public:
    explicit TypingHost(pc::Machine& m) : m_(m) {}
    bool realtime() const override { return false; }
    void idle() override {
        ++idles;
        m_.advance(pc::kMillisecond);
        if (idles == 3) m_.keyboard().push(0, 0x3B);  // F1
    }
    bool open_display() override { return false; }
    int idles = 0;

private:
    pc::Machine& m_;
};

TEST_F(CoreKeyboard, WaitsGiveTheHostItsTurn) {
    TypingHost host(m());
    m().set_host(&host);
    EXPECT_EQ(zeb::kbhit(), 0);
    EXPECT_EQ(host.idles, 1) << "an empty poll is an idle";
    EXPECT_EQ(zeb::getch(), 0);
    // Idle 1 came from kbhit and idles 2 and 3 from getch, the third typing F1. Its scan code is
    // then already buffered, so the next getch needs no idle.
    EXPECT_EQ(host.idles, 3);
    EXPECT_EQ(zeb::getch(), 0x3B);
    EXPECT_EQ(host.idles, 3);
    zeb::idle();
    EXPECT_EQ(host.idles, 4);
    EXPECT_EQ(m().now(), 4 * pc::kMillisecond) << "the host moved the time, not the runtime";
    // The host is a local that dies before the fixture's machine, so the machine has to let go of
    // it here.
    m().set_host(nullptr);
}

}  // namespace
