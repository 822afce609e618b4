// The fixture of the VOC loader's tests: a machine without the mouse, buffer
// 1 empty at the sampling code 131, what the buffer holds after a load, and
// its memory given back as New does.
#pragma once

#include <cstdint>
#include <vector>

#include "card_rig.h"
#include "zeb/zeb.h"

namespace rig {

class LoaderTest : public CardTest {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        config_.mouse = false;
        build(config_);
        zeb::vr[1].sampling_code = 131;
    }
    Bytes loaded() const {
        const zeb::VOICEREC& v = zeb::vr[1];
        return v.far_ptr ? Bytes(v.far_ptr, v.far_ptr + v.voice_length) : Bytes{};
    }
    // Buffer 1 after a load: at `code`, not zoomed, and either empty (no
    // block) or a block the card is set up to play whole, unpacked.
    void expect_buffer_state(bool empty, std::uint8_t code) const {
        const zeb::VOICEREC& v = zeb::vr[1];
        EXPECT_EQ(v.sampling_code, code);
        EXPECT_EQ(v.zoom_ptr, nullptr);
        if (empty) {
            EXPECT_EQ(v.far_ptr, nullptr);
            EXPECT_EQ(v.huge_ptr, nullptr);
        } else {
            EXPECT_EQ(v.huge_ptr, v.far_ptr);
            EXPECT_EQ(value(zeb::br.tc_register), v.voice_length);
            EXPECT_EQ(v.pack_init, 0x14);
            EXPECT_EQ(v.pack_cont, 0x14);
        }
    }
    // Gives the buffer's memory back, as New does.
    void release() {
        zeb::farfree(zeb::vr[1].far_ptr);
        zeb::vr[1] = zeb::VOICEREC{};
    }
};

}  // namespace rig
