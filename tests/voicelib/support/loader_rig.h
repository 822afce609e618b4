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
    // Gives the buffer's memory back, as New does.
    void release() {
        zeb::farfree(zeb::vr[1].far_ptr);
        zeb::vr[1] = zeb::VOICEREC{};
    }
};

}  // namespace rig
