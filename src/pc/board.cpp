// Assembling a complete PC from its configuration: each device is given the
// parts it works with (its clock, the bus, its interrupt line, its DMA
// channel, its channel of the mixer, the CPU it calls code on) and the
// machine owns it.
#include "audio_in.h"
#include "audio_out.h"
#include "dma8237.h"
#include "graphics_device.h"
#include "machine.h"
#include "mouse_driver.h"
#include "pic8259.h"
#include "sound_blaster.h"
#include "speaker.h"

namespace pc {

std::unique_ptr<Machine> build_pc(const Config& config) {
    auto machine = std::make_unique<Machine>(config);
    Machine& m = *machine;
    Machine::Board board;

    board.dma = m.fit(std::make_unique<Dma8237>(m.memory(), m.ports()));
    board.audio_out = m.fit(std::make_unique<AudioOut>(m.clock(), config.card_out));
    board.audio_in = m.fit(std::make_unique<AudioIn>(m.clock(), config.card_in));
    board.speaker = m.fit(std::make_unique<Speaker>(m.clock(), board.audio_out->tone()));
    if (config.card) {
        // Transfers always use channel 1.
        constexpr int kCardDmaChannel = 1;
        board.sound_blaster = m.fit(std::make_unique<SoundBlaster>(
            m.clock(), m.ports(), static_cast<std::uint16_t>(config.card_port), IrqLine(m.pic(), config.card_irq),
            DmaChannel(*board.dma, kCardDmaChannel), board.audio_out->dac(), *board.audio_in));
    }

    board.graphics = m.fit(std::make_unique<Graphics>());
    if (config.mouse) board.mouse = m.fit(std::make_unique<MouseDriver>(m.clock(), m.cpu()));
    m.set_board(board);
    return machine;
}

}  // namespace pc
