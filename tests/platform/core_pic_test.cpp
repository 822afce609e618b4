// The port bus and the 8259A pair, driven through their ports as the
// program drives them.
#include "core_fixture.h"

namespace {

using zeb::inportb;
using zeb::outportb;

constexpr int kMaster = 0, kSlave = 1;

std::uint8_t read_isr(unsigned command_port) {
    outportb(command_port, 0x0B);
    const std::uint8_t v = inportb(command_port);
    outportb(command_port, 0x0A);
    return v;
}

std::uint8_t read_irr(unsigned command_port) {
    outportb(command_port, 0x0A);
    return inportb(command_port);
}

class Latch : public pc::PortDevice {
public:
    std::uint8_t value = 0x42;
    int writes = 0;
    std::uint8_t port_read(std::uint16_t) override { return value; }
    void port_write(std::uint16_t, std::uint8_t v) override { value = v, ++writes; }
};

using CorePorts = CoreMachine;

TEST_F(CorePorts, UnusedPortsFloatHighAndWritesGoNowhere) {
    // (Beside the interrupt controllers' 20h-21h and A0h-A1h too.)
    for (unsigned port : {0x000u, 0x01Fu, 0x022u, 0x09Fu, 0x0A2u, 0x22Cu, 0x3FFu, 0xFFFFu}) {
        outportb(port, 0x00);
        EXPECT_EQ(inportb(port), 0xFF) << std::hex << port;
    }
    Latch latch;
    m().ports().attach(0x300, 0x303, &latch);
    outportb(0x302, 0x17);
    EXPECT_EQ(inportb(0x300), 0x17);
    EXPECT_EQ(inportb(0x304), 0xFF) << "just past the range";
    m().ports().detach(&latch);
    outportb(0x300, 0x99);
    EXPECT_EQ(latch.writes, 1);
    EXPECT_EQ(inportb(0x300), 0xFF);
}

// A device destroyed while it answers leaves the bus: its ports float high
// again and whatever answered there before takes them back.
TEST_F(CorePorts, ADestroyedDeviceLeavesTheBus) {
    Latch below;
    m().ports().attach(0x300, 0x301, &below);
    {
        Latch above;
        above.value = 0x11;
        m().ports().attach(0x300, 0x300, &above);
        m().ports().attach(0x310, 0x310, &above);
        EXPECT_EQ(inportb(0x300), 0x11);
        EXPECT_EQ(m().ports().device_at(0x310), &above);
    }
    EXPECT_EQ(m().ports().device_at(0x310), nullptr);
    EXPECT_EQ(inportb(0x310), 0xFF);
    EXPECT_EQ(inportb(0x300), 0x42) << "the device below answers again";
    m().ports().detach(&below);
}

// A bus that goes first leaves its devices with nothing to detach from.
TEST(PortBus, ADeviceMayOutliveItsBus) {
    Latch latch;
    {
        pc::PortBus bus;
        bus.attach(0x10, 0x10, &latch);
        EXPECT_EQ(bus.read(0x10), 0x42);
    }
    latch.value = 0;  // still usable; its destructor touches no bus
}

using CorePic = CoreMachine;

TEST_F(CorePic, PowerOnStateIsTheBiosSetup) {
    EXPECT_EQ(inportb(0x21), 0xF8) << "master: timer, keyboard and cascade open";
    EXPECT_EQ(inportb(0xA1), 0xFF) << "slave: all masked";
    EXPECT_EQ(pic().vector_base(kMaster), 0x08);
    EXPECT_EQ(pic().vector_base(kSlave), 0x70);
    EXPECT_EQ(inportb(0x20), 0x00) << "reads give the (empty) request register";
    outportb(0x21, 0x5A);
    EXPECT_EQ(inportb(0x21), 0x5A) << "the mask reads back";
    outportb(0xA1, 0xA5);
    EXPECT_EQ(inportb(0xA1), 0xA5);
}

TEST_F(CorePic, MaskedRequestIsHeldUntilUnmasked) {
    pic().raise(7);
    EXPECT_EQ(pic().pending_vector(), -1) << "line 7 is masked";
    EXPECT_EQ(read_irr(0x20), 0x80) << "but requested";
    outportb(0x21, 0x78);  // open line 7
    EXPECT_EQ(pic().pending_vector(), -1) << "delivered by the write itself (BIOS routine sends EOI)";
    EXPECT_EQ(read_irr(0x20), 0x00);
    EXPECT_EQ(read_isr(0x20), 0x00);
}

TEST_F(CorePic, FixedPriorityAndInServiceBlocking) {
    m().set_interrupt_flag(false);  // acknowledge by hand
    outportb(0x21, 0x00);
    pic().raise(5);
    pic().raise(3);
    pic().raise(6);
    EXPECT_EQ(pic().acknowledge(), 0x0B) << "line 3 first";
    EXPECT_EQ(read_isr(0x20), 0x08);
    EXPECT_EQ(read_irr(0x20), 0x60);
    // An OCW3 without its read-register bit (bit 1) keeps the register read.
    outportb(0x20, 0x09);
    EXPECT_EQ(inportb(0x20), 0x60) << "still the request register";
    outportb(0x20, 0x0B);
    outportb(0x20, 0x08);
    EXPECT_EQ(inportb(0x20), 0x08) << "still the in-service register";
    outportb(0x20, 0x0A);
    EXPECT_EQ(pic().pending_vector(), -1) << "3 in service blocks 5 and 6";
    pic().lower(3);
    pic().raise(3);
    EXPECT_EQ(pic().pending_vector(), -1) << "and a new request of its own line";
    pic().raise(1);
    EXPECT_EQ(pic().acknowledge(), 0x09) << "a higher line still comes through";
    EXPECT_EQ(read_isr(0x20), 0x0A);
    outportb(0x20, 0x20);  // non-specific EOI ends the highest: line 1
    EXPECT_EQ(read_isr(0x20), 0x08);
    EXPECT_EQ(pic().pending_vector(), -1);
    outportb(0x20, 0x20);
    EXPECT_EQ(read_isr(0x20), 0x00);
    EXPECT_EQ(pic().acknowledge(), 0x0B) << "the second request of line 3";
    outportb(0x20, 0x63);  // specific EOI of line 3
    EXPECT_EQ(pic().acknowledge(), 0x0D);
    outportb(0x20, 0x20);
    EXPECT_EQ(pic().acknowledge(), 0x0E);
    outportb(0x20, 0x20);
    EXPECT_EQ(pic().acknowledge(), -1);
}

TEST_F(CorePic, RequestsLatchOnTheRisingEdgeOnly) {
    m().set_interrupt_flag(false);
    outportb(0x21, 0x00);
    pic().raise(4);
    pic().raise(4);  // still high: no new edge
    EXPECT_EQ(pic().acknowledge(), 0x0C);
    outportb(0x20, 0x20);
    EXPECT_EQ(pic().acknowledge(), -1);
    pic().lower(4);  // the request stays latched after the line drops
    pic().raise(4);
    pic().lower(4);
    EXPECT_EQ(pic().acknowledge(), 0x0C);
}

// The line stays high through its whole service: raising it again after the
// acknowledge and the end of interrupt is no new edge, so no second request.
// Only a lower and a fresh rise request again. Both chips, since each latches
// its own lines.
TEST_F(CorePic, ALineStillHighAfterItsServiceMakesNoSecondRequest) {
    m().set_interrupt_flag(false);
    outportb(0x21, 0x00);
    outportb(0xA1, 0x00);
    struct Case {
        int line;
        int vector;
    };
    for (const Case c : {Case{4, 0x0C}, Case{11, 0x73}}) {
        SCOPED_TRACE(c.line);
        pic().raise(c.line);
        ASSERT_EQ(pic().acknowledge(), c.vector);
        if (c.line >= 8) outportb(0xA0, 0x20);
        outportb(0x20, 0x20);
        ASSERT_EQ(read_isr(0x20), 0x00);
        pic().raise(c.line);  // still high from the first rise
        EXPECT_EQ(read_irr(0x20), 0x00) << "no request while the line only stays high";
        EXPECT_EQ(read_irr(0xA0), 0x00);
        EXPECT_EQ(pic().pending_vector(), -1);
        EXPECT_EQ(pic().acknowledge(), -1);
        pic().lower(c.line);
        pic().raise(c.line);
        EXPECT_EQ(pic().acknowledge(), c.vector) << "a fresh edge requests again";
        if (c.line >= 8) outportb(0xA0, 0x20);
        outportb(0x20, 0x20);
        pic().lower(c.line);
    }
}

// A specific EOI ends the line it names even when a higher one is also in
// service; a non-specific one would end the higher line instead.
TEST_F(CorePic, SpecificEoiEndsTheNamedLineNotTheHighest) {
    m().set_interrupt_flag(false);
    outportb(0x21, 0x00);
    pic().raise(3);
    ASSERT_EQ(pic().acknowledge(), 0x0B);
    pic().raise(1);
    ASSERT_EQ(pic().acknowledge(), 0x09);
    ASSERT_EQ(read_isr(0x20), 0x0A);
    outportb(0x20, 0x63);  // specific EOI of line 3
    EXPECT_EQ(read_isr(0x20), 0x02) << "line 1 stays in service";
    pic().lower(3);
    pic().raise(3);
    EXPECT_EQ(pic().pending_vector(), -1) << "line 1 in service still blocks line 3";
    outportb(0x20, 0x61);  // specific EOI of line 1
    EXPECT_EQ(read_isr(0x20), 0x00);
    EXPECT_EQ(pic().acknowledge(), 0x0B);
}

TEST_F(CorePic, SlaveLinesComeThroughMasterLineTwo) {
    m().set_interrupt_flag(false);
    outportb(0x21, 0x00);
    pic().raise(10);
    EXPECT_EQ(pic().pending_vector(), -1) << "slave line 10 masked at the slave";
    outportb(0xA1, 0xFB);  // open slave line 2 (line 10)
    EXPECT_EQ(read_irr(0x20) & 0x04, 0x04) << "the cascade line shows the slave's request";
    outportb(0x21, 0x04);  // close the cascade
    EXPECT_EQ(pic().pending_vector(), -1);
    outportb(0x21, 0x00);
    pic().raise(5);
    pic().raise(3);
    EXPECT_EQ(pic().acknowledge(), 0x72) << "slave lines rank at master line 2: before 3 and 5";
    EXPECT_EQ(read_isr(0xA0), 0x04);
    EXPECT_EQ(read_isr(0x20), 0x04);
    pic().raise(1);
    EXPECT_EQ(pic().acknowledge(), 0x09) << "line 1 outranks the cascade";
    outportb(0x20, 0x20);
    outportb(0xA1, 0x00);
    pic().raise(8);
    EXPECT_EQ(pic().pending_vector(), -1) << "master line 2 in service blocks even a higher slave line";
    outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
    EXPECT_EQ(pic().acknowledge(), 0x70);
    outportb(0xA0, 0x20);
    outportb(0x20, 0x20);
    EXPECT_EQ(pic().acknowledge(), 0x0B);
    // A master line above the cascade comes first although a slave line waits.
    outportb(0x20, 0x20);
    pic().raise(9);
    pic().lower(1);
    pic().raise(1);
    EXPECT_EQ(pic().pending_vector(), 0x09);
    EXPECT_EQ(pic().acknowledge(), 0x09);
}

TEST_F(CorePic, InitialisationCommandsSetBaseAndClearState) {
    m().set_interrupt_flag(false);
    pic().raise(0);
    outportb(0x20, 0x11);
    outportb(0x21, 0x50);
    outportb(0x21, 0x04);
    outportb(0x21, 0x01);
    EXPECT_EQ(inportb(0x21), 0x00) << "ICW1 clears the mask";
    EXPECT_EQ(pic().acknowledge(), -1) << "and the requests";
    pic().lower(0);
    pic().raise(0);
    EXPECT_EQ(pic().acknowledge(), 0x50);
    // Single controller without ICW4: ICW2 ends the sequence, next is the mask.
    outportb(0xA0, 0x12);
    outportb(0xA1, 0x88);
    outportb(0xA1, 0x3C);
    EXPECT_EQ(inportb(0xA1), 0x3C);
    EXPECT_EQ(pic().vector_base(kSlave), 0x88);
}

}  // namespace
