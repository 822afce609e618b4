// Assembling a complete PC from its configuration: each device is given the
// parts it works with (bus, interrupt controller and line, DMA channel, the
// sound paths) and the machine owns it.
#include "audio_in.h"
#include "audio_out.h"
#include "dma8237.h"
#include "graphics_device.h"
#include "machine.h"
#include "mouse_driver.h"
#include "sound_blaster.h"
#include "speaker.h"

namespace pc {

std::unique_ptr<Machine> build_pc(const Config& config) {
    auto machine = std::make_unique<Machine>(config);
    Machine& m = *machine;

    m.dma_ = m.fit(std::make_unique<Dma8237>(m.memory(), m.ports()));
    m.audio_out_ = m.fit(std::make_unique<AudioOut>(m));
    m.audio_in_ = m.fit(std::make_unique<AudioIn>(m));
    m.speaker_ = m.fit(std::make_unique<Speaker>(m, m.audio_out_->tone()));
    if (config.card) {
        // Transfers always use channel 1.
        constexpr int kCardDmaChannel = 1;
        m.sound_blaster_ = m.fit(std::make_unique<SoundBlaster>(
            m, m.ports(), static_cast<std::uint16_t>(config.card_port), m.pic(), config.card_irq, *m.dma_,
            kCardDmaChannel, m.audio_out_->dac(), *m.audio_in_));
    }

    m.graphics_ = m.fit(std::make_unique<Graphics>());
    if (config.mouse) m.mouse_ = m.fit(std::make_unique<MouseDriver>(m));
    return machine;
}

}  // namespace pc
