// Placeholders of the voice library until each operation is written; every
// function here is removed from this file when its real version lands.
#include "blaster.h"

namespace zeb {

// Static storage starts zeroed, so the port and the IRQ read as not chosen and the device status
// as idle.
BLASTREC br;
VOCHDR hr[10];

int sb_get_ibm_port() { return br.sb_base_port; }
void sb_set_ibm_port(int port) { br.sb_base_port = static_cast<std::int16_t>(port); }
int sb_get_irq_setting() { return br.sb_irq_interrupt; }
void sb_set_irq_interrupt(int intrupt) { br.sb_irq_interrupt = static_cast<std::int16_t>(intrupt); }
int sb_get_dma_channel() { return br.sb_dma_channel; }
int sb_set_dma_channel(int channel) { br.sb_dma_channel = static_cast<std::int16_t>(channel); return channel; }
unsigned int sb_device_status() { return br.sb_device_status; }
int sb_set_buffer(int) { return 1; }
// Fixed at 1 whatever sb_set_buffer was given, so commands that ask for the current buffer work on
// buffer 1.
int sb_get_buffer() { return 1; }
int sb_autodetect_port() { return 0; }   // placeholder
int sb_autodetect_IRQ() { return 0; }    // placeholder
int init_blaster() { return 0; }         // placeholder
int reset_blaster() { return 0; }        // placeholder
int send_blaster(unsigned int data) { return data & 0xFF; }  // placeholder
void enable_voice_io(int) {}             // placeholder
void disable_voice_io() {}               // placeholder
void catch_IRQ_2() {}
void catch_IRQ_3() {}
void catch_IRQ_5() {}
void catch_IRQ_7() {}

void sb_play_voice(unsigned char*, std::uint32_t, std::uint8_t) {}  // placeholder
void sb_record_voice() {}               // placeholder
void sb_DMA_pause() {}                  // placeholder
void sb_DMA_resume() {}                 // placeholder
void sb_set_mode(int) {}                // placeholder
void sb_set_sampling_rate(std::uint16_t rate, std::uint8_t buffer) {
    // The code is 256 less the sample period in microseconds: 8000 gives 1000000 / 8000 = 125 and
    // so 131. The rate must not be 0, and must be at least 3892 for the code to fit in a byte.
    vr[buffer].sampling_code = static_cast<std::uint8_t>(256 - 1000000L / rate);
}
std::int16_t sb_get_sampling_rate(std::uint8_t buffer) {
    // Both integer divisions drop their remainder, so a rate may not come back exactly: 11025 is
    // stored as 166 and read as 1000000 / 90 = 11111. The divisor lies between 1 and 256, so it
    // cannot be zero.
    return static_cast<std::int16_t>(1000000L / (256 - vr[buffer].sampling_code));
}
std::uint8_t sb_get_sampling_code(std::uint8_t buffer) { return vr[buffer].sampling_code; }
unsigned char* sb_get_voice_start(std::uint8_t buffer) { return vr[buffer].far_ptr; }
void sb_set_voice_start(unsigned char* address, std::uint8_t buffer) { vr[buffer].far_ptr = vr[buffer].huge_ptr = address; }
std::uint32_t sb_get_voice_length(std::uint8_t buffer) { return vr[buffer].voice_length; }
// Goes back to the first sample with the full length still to come; a zoomed section is not taken
// into account.
void sb_reset_voice(std::uint8_t buffer) { br.tc_register = vr[buffer].voice_length; vr[buffer].huge_ptr = vr[buffer].far_ptr; }
void play_routine() {}
void record_routine() {}

int sb_load_voice_file(const char*, int) { return 2; }  // placeholder

}  // namespace zeb
