// The 8237A: registers through the byte flip-flop, masks, modes, the page
// registers, terminal count and status, and the transfers devices ask for.
#include "sound_rig.h"

namespace {

using sound_rig::SoundTest;

class Dma : public SoundTest {
protected:
    void SetUp() override { build(); }
};

struct ChannelPorts {
    int channel;
    std::uint16_t address, count, page;
};

TEST_F(Dma, EveryChannelsRegistersGoThroughTheFlipFlopLowByteFirst) {
    const ChannelPorts table[] = {
        {0, 0x00, 0x01, 0x87}, {1, 0x02, 0x03, 0x83}, {2, 0x04, 0x05, 0x81}, {3, 0x06, 0x07, 0x82}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.channel);
        out(0x0C, 0);
        out(c.address, 0x34);
        out(c.address, 0x12);
        out(c.count, 0xCD);
        out(c.count, 0xAB);
        out(c.page, static_cast<std::uint8_t>(0x10 + c.channel));
        EXPECT_EQ(dma().base_address(c.channel), 0x1234);
        EXPECT_EQ(dma().current_address(c.channel), 0x1234);
        EXPECT_EQ(dma().base_count(c.channel), 0xABCD);
        EXPECT_EQ(dma().page(c.channel), 0x10 + c.channel);
        EXPECT_EQ(in(c.address), 0x34);
        EXPECT_EQ(in(c.address), 0x12);
        EXPECT_EQ(in(c.count), 0xCD);
        EXPECT_EQ(in(c.count), 0xAB);
        EXPECT_EQ(in(c.page), 0x10 + c.channel);
    }
    // Every register byte turns the flip-flop over; 0Ch sets it back to low.
    out(0x02, 0x11);
    EXPECT_TRUE(dma().flip_flop_high());
    out(0x0C, 0);
    EXPECT_FALSE(dma().flip_flop_high());
    out(0x02, 0x78);
    out(0x02, 0x56);
    EXPECT_EQ(dma().current_address(1), 0x5678);
}

TEST_F(Dma, MasksFromSingleMaskMaskAllClearAndMasterClear) {
    EXPECT_EQ(in(0x0F) & 0x0F, 0x0F) << "all channels masked at power-on";
    out(0x0A, 0x01);  // unmask channel 1
    out(0x0A, 0x03);  // unmask channel 3
    EXPECT_EQ(in(0x0F) & 0x0F, 0x05);
    out(0x0A, 0x07);  // mask channel 3 again
    EXPECT_TRUE(dma().masked(3));
    out(0x0F, 0x0A);  // write all: 1 and 3 masked
    EXPECT_FALSE(dma().masked(0));
    EXPECT_TRUE(dma().masked(1));
    out(0x0E, 0);  // clear all
    EXPECT_EQ(in(0x0F) & 0x0F, 0x00);
    out(0x02, 0x11);  // flip-flop high
    out(0x0D, 0);     // master clear
    EXPECT_EQ(in(0x0F) & 0x0F, 0x0F);
    EXPECT_FALSE(dma().flip_flop_high());
}

// The registers that are only written (request, single mask, mode, clear
// flip-flop, clear masks) read as FFh and a read leaves them as they were;
// the temporary register of memory-to-memory transfers reads 0.
TEST_F(Dma, WriteOnlyRegistersReadAsFFAndChangeNothing) {
    out(0x02, 0x11);  // flip-flop high
    for (std::uint16_t port : {0x09, 0x0A, 0x0B, 0x0C, 0x0E}) EXPECT_EQ(in(port), 0xFF) << port;
    EXPECT_EQ(in(0x0D), 0x00);
    EXPECT_TRUE(dma().flip_flop_high());
    EXPECT_EQ(in(0x0F) & 0x0F, 0x0F) << "still all masked";
}

TEST_F(Dma, ReadTransferGivesMemoryInOrderAndCountsDown) {
    for (int i = 0; i < 8; ++i) m().memory().write(0x12340 + i, static_cast<std::uint8_t>(0xA0 + i));
    program_channel1(0x12340, 8, 0x49);
    EXPECT_EQ(dma().transfer_type(1), pc::Dma8237::kRead);
    for (int i = 0; i < 5; ++i) {
        std::uint8_t b = 0;
        ASSERT_TRUE(dma().transfer_to_device(1, b));
        EXPECT_EQ(b, 0xA0 + i);
    }
    EXPECT_EQ(read_count1(), 2) << "8 bytes, 5 moved: count 7 - 5";
    EXPECT_EQ(in(0x02) | in(0x02) << 8, 0x2345);
    // Wrong direction for this channel: nothing moves.
    EXPECT_FALSE(dma().transfer_from_device(1, 0x55));
    EXPECT_EQ(read_count1(), 2);
}

TEST_F(Dma, AddressWrapsInsideItsPage) {
    m().memory().write(0x2FFFE, 1);
    m().memory().write(0x2FFFF, 2);
    m().memory().write(0x20000, 3);
    m().memory().write(0x20001, 4);
    m().memory().write(0x30000, 99);
    program_channel1(0x2FFFE, 4, 0x49);
    std::vector<std::uint8_t> got;
    std::uint8_t b;
    while (dma().transfer_to_device(1, b)) got.push_back(b);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(dma().page(1), 2) << "the page register does not count";
    EXPECT_EQ(dma().current_address(1), 0x0002);
}

// A device on a channel the controller does not have (a bad /DMA= number)
// moves nothing, and the four channels are left as they were.
TEST_F(Dma, AChannelBeyondTheFourMovesNothing) {
    program_channel1(0x5000, 3, 0x49);
    std::uint8_t b = 0;
    for (int channel : {-1, 4}) {
        EXPECT_FALSE(dma().transfer_to_device(channel, b)) << channel;
        EXPECT_FALSE(dma().transfer_from_device(channel, 1)) << channel;
    }
    EXPECT_EQ(dma().current_address(1), 0x5000);
    EXPECT_EQ(in(0x08) >> 4, 0) << "no request noted";
    // The first and the last of the four move bytes.
    const ChannelPorts ends[] = {{0, 0x00, 0x01, 0x87}, {3, 0x06, 0x07, 0x82}};
    for (const auto& c : ends) {
        SCOPED_TRACE(c.channel);
        m().memory().write(0x20000 + static_cast<std::uint32_t>(c.channel),
                           static_cast<std::uint8_t>(0x30 + c.channel));
        out(0x0C, 0);
        out(0x0B, static_cast<std::uint8_t>(0x48 | c.channel));  // single, read, to the device
        out(c.address, c.channel);
        out(c.address, 0);
        out(c.page, 2);
        out(c.count, 0);
        out(c.count, 0);
        out(0x0A, static_cast<std::uint8_t>(c.channel));  // unmask
        ASSERT_TRUE(dma().transfer_to_device(c.channel, b));
        EXPECT_EQ(b, 0x30 + c.channel);
    }
}

TEST_F(Dma, TerminalCountSetsStatusOnceAndMasksTheChannel) {
    program_channel1(0x5000, 3, 0x45);  // card to memory
    for (std::uint8_t v : {7, 8}) ASSERT_TRUE(dma().transfer_from_device(1, v));
    EXPECT_EQ(in(0x08) & 0x0F, 0) << "no terminal count before the last byte";
    ASSERT_TRUE(dma().transfer_from_device(1, 9));
    EXPECT_EQ(read_count1(), 0xFFFF) << "the count has gone from 0 to FFFFh";
    EXPECT_TRUE(dma().masked(1));
    EXPECT_FALSE(dma().transfer_from_device(1, 10)) << "a masked channel takes nothing";
    const std::uint8_t status = in(0x08);
    EXPECT_EQ(status & 0x0F, 0x02) << "channel 1 reached terminal count";
    EXPECT_EQ(status & 0xF0, 0x20) << "and its device is still asking";
    EXPECT_EQ(in(0x08) & 0x0F, 0) << "the read cleared the terminal-count bits";
    dma().release_request(1);
    EXPECT_EQ(in(0x08), 0);
    EXPECT_EQ(m().memory().read(0x5000), 7);
    EXPECT_EQ(m().memory().read(0x5002), 9);
    EXPECT_EQ(m().memory().read(0x5003), 0);
}

TEST_F(Dma, AutoInitialiseReloadsAndDecrementCountsDown) {
    for (int i = 0; i < 4; ++i) m().memory().write(0x8000 + i, static_cast<std::uint8_t>(i));
    // Mode 59h: read transfer, auto-initialise, channel 1.
    program_channel1(0x8000, 2, 0x59);
    std::vector<std::uint8_t> got;
    std::uint8_t b;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(dma().transfer_to_device(1, b));
        got.push_back(b);
    }
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 1, 0, 1, 0}));
    EXPECT_FALSE(dma().masked(1));
    EXPECT_EQ(in(0x08) & 0x02, 0x02);

    // Mode 69h: read transfer, address decrement.
    program_channel1(0x8003, 3, 0x69);
    got.clear();
    while (dma().transfer_to_device(1, b)) got.push_back(b);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{3, 2, 1}));
}

}  // namespace
