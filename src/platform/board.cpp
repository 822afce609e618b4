// Assembling a complete PC from its configuration.
#include "machine.h"

namespace pc {

std::unique_ptr<Machine> build_pc(const Config& config) {
    auto machine = std::make_unique<Machine>(config);
    attach_sound_devices(*machine);
    attach_video_devices(*machine);
    return machine;
}

// STAND-IN until the sound module provides it: a weak no-op definition that
// the real one replaces.  Remove it once the real one is in the tree (an
// archive member is not pulled in just to override a weak symbol).
__attribute__((weak)) void attach_sound_devices(Machine&) {}

}  // namespace pc
