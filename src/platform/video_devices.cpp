// Fits the video adapter and, unless the machine is configured without one,
// the mouse driver.
#include "graphics_device.h"
#include "machine.h"
#include "mouse_driver.h"

namespace pc {

void attach_video_devices(Machine& machine) {
    machine.graphics = machine.attach<Graphics>(machine);
    if (machine.config().mouse) machine.mouse = machine.attach<MouseDriver>(machine);
}

}  // namespace pc
