// Fits the PC's sound hardware: the DMA controller, the Sound Blaster (unless
// the machine has none), the PC speaker and the audio output and input.
#include "audio_in.h"
#include "audio_out.h"
#include "core.h"
#include "dma8237.h"
#include "sound_blaster.h"
#include "speaker.h"

namespace pc {

void attach_sound_devices(Machine& machine) {
    const Config& config = machine.config();

    machine.dma = machine.attach<Dma8237>(machine);
    machine.ports().attach(0x00, 0x0F, machine.dma);
    machine.ports().attach(0x81, 0x83, machine.dma);
    machine.ports().attach(0x87, 0x87, machine.dma);

    machine.audio_out = machine.attach<AudioOut>(machine);
    machine.audio_in = machine.attach<AudioIn>(machine);
    machine.speaker = machine.attach<Speaker>(machine);

    if (config.card) {
        // Transfers always use channel 1.
        machine.sound_blaster = machine.attach<SoundBlaster>(
            machine, static_cast<std::uint16_t>(config.card_port), config.card_irq, 1);
        machine.sound_blaster->attach_ports();
    }
}

}  // namespace pc
