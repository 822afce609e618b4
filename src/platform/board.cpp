// Assembling a complete PC from its configuration.
#include "machine.h"

namespace pc {

std::unique_ptr<Machine> build_pc(const Config& config) {
    auto machine = std::make_unique<Machine>(config);
    attach_sound_devices(*machine);
    attach_video_devices(*machine);
    return machine;
}

}  // namespace pc
