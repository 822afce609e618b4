// Sound Blaster voice library: the card record, the voice buffers it plays
// and records, the VOC header records and the library's operations.
#pragma once

#include <cstdint>

#include "dos.h"

namespace zeb {

// One voice buffer.
struct VOICEREC {
    unsigned char* far_ptr;      // start of the sample block; NULL when empty
    unsigned char* huge_ptr;     // equal to far_ptr while the buffer holds a voice
    std::uint32_t voice_length;  // samples (bytes) in the block
    std::uint8_t sampling_code;  // the DSP's time constant for the buffer's rate
    std::uint16_t pack_init;     // DSP output command of the first block (14h)
    std::uint16_t pack_cont;     // DSP output command of every later block (14h)
    unsigned char* zoom_ptr;     // start of the zoomed section; NULL when not zoomed
    std::uint32_t zoom_length;   // samples in the zoomed section; 0 when not zoomed
    unsigned char* tc_far_ptr;   // carried, never used
    unsigned char* tc_huge_ptr;  // carried, never used
    std::uint32_t tc_register;   // carried, never used
};

constexpr int RECORD = 1;  // the buffer that Record Voice and Load use
extern VOICEREC vr[9];

// The card record.
#pragma pack(push, 1)
struct BLASTREC {
    std::int16_t sb_base_port;             // port code 0..6; base = 200h + 16 * code; 0 = not set
    std::int16_t sb_irq_interrupt;         // the card's interrupt line; 0 = not set
    std::int16_t sb_dma_channel;           // stored setting; transfers use channel 1
    std::uint16_t sb_reset_port;           // base + 6
    std::uint16_t sb_read_data_port;       // base + 0Ah
    std::uint16_t sb_write_data_port;      // base + 0Ch
    std::uint16_t sb_data_available_port;  // base + 0Eh
    std::uint16_t sb_mode;                 // 0 original vector, 1 play_routine, 2 record_routine
    std::uint32_t sb_DMA_transfer_size;    // bytes of the recording block in progress
    std::uint16_t sb_device_status;        // 0 idle, 1 running, 2 paused
    std::uint8_t sb_current_buffer;        // declared, unused
    unsigned char* tc_far_ptr;             // start of the region being played; NULL after
    unsigned char* tc_huge_ptr;            // where the next block starts
    std::uint32_t tc_register;             // bytes not yet handed to the DMA controller
};
#pragma pack(pop)

extern BLASTREC br;

// The vector found on the card's line before the first transfer handler was
// installed; sb_set_mode(0) puts it back.
extern std::uint16_t original_IRQ_offset;
extern std::uint16_t original_IRQ_segment;

// VOC header record, one per buffer number.
#pragma pack(push, 1)
struct VOCHDR {
    char header_string[20];
    std::uint16_t data_offset;
    std::uint8_t file_version_LSB;
    std::uint8_t file_version_MSB;
    std::uint16_t voice_id_code;
    std::uint8_t blocktype;
    std::uint8_t size[3];
    std::uint8_t scode;
    std::uint8_t pack;
};
#pragma pack(pop)

extern VOCHDR hr[10];

// ---- configuration and detection
int sb_get_ibm_port();
void sb_set_ibm_port(int port);
int sb_get_irq_setting();
void sb_set_irq_interrupt(int intrupt);
int sb_get_dma_channel();
int sb_set_dma_channel(int channel);
unsigned int sb_device_status();
int sb_set_buffer(int voice_num);
int sb_get_buffer();
int sb_autodetect_port();
int sb_autodetect_IRQ();
int init_blaster();
int reset_blaster();
int send_blaster(unsigned int data);
void enable_voice_io(int mode);
void disable_voice_io();
void catch_IRQ_2();
void catch_IRQ_3();
void catch_IRQ_5();
void catch_IRQ_7();
// 1 when the card's interrupt line is known (2 to 15), so that a transfer
// can be run; 0 when detection found no line.  Without a line the library
// refuses every transfer: enable_voice_io, disable_voice_io and sb_set_mode
// do nothing (no handler lands on the timer's vector 8), sb_play_voice and
// sb_record_voice start nothing.  A command checks this first and shows
// SB_NO_IRQ_MESSAGE.  Lines 8 to 15 are on the second controller: vector
// 70h + (line - 8), mask port A1h (the cascade line 2 of the first
// controller is opened with it), end of interrupt to A0h and then 20h.
int sb_voice_io_ready();
#define SB_NO_IRQ_MESSAGE "ERROR: Sound card interrupt not found, use /IRQ"

// ---- DMA engine
// Results of sb_play_voice and sb_record_voice.
constexpr int SB_STARTED = 0;    // the first block is running (status 1)
constexpr int SB_NO_VOICE = 1;   // play: no samples (length 0 or no pointer); nothing programmed
constexpr int SB_NO_MEMORY = 2;  // record: 32 KB or less of far heap free, or the
                                 // allocation failed; the buffer stays empty
                                 // (far_ptr NULL, voice_length 0)
constexpr int SB_NO_IRQ = 3;     // the card's line is not known (sb_voice_io_ready() is 0)
// In every case but SB_STARTED the card is not touched and the device
// status stays 0, so a command's wait for status 0 ends at once.
int sb_play_voice(unsigned char* ptr, std::uint32_t length, std::uint8_t scode);
int sb_record_voice();
// Pause and resume wait at most 1000 status reads each for the DSP.  Pause
// acts only on a running transfer (status 1) and resume only on a paused one
// (status 2): a transfer that ended just before the pause stays ended.
// A running block whose end-of-block interrupt has not come within a few
// times the block's own duration (the card is on another line than the one
// named with /IRQ): 1, else 0.
int sb_block_overdue();
// Stops a transfer whose interrupt never came: the DSP halted, the channel
// masked, the device idle.
void sb_DMA_abandon();
void sb_DMA_pause();
void sb_DMA_resume();
void sb_set_mode(int mode);
void sb_set_sampling_rate(std::uint16_t rate, std::uint8_t buffer);
std::int16_t sb_get_sampling_rate(std::uint8_t buffer);
std::uint8_t sb_get_sampling_code(std::uint8_t buffer);
unsigned char* sb_get_voice_start(std::uint8_t buffer);
void sb_set_voice_start(unsigned char* address, std::uint8_t buffer);
std::uint32_t sb_get_voice_length(std::uint8_t buffer);
void sb_reset_voice(std::uint8_t buffer);
void play_routine();
void record_routine();

// ---- VOC files
// Results of sb_load_voice_file.  0, 6 and 8 leave the file's samples in the
// buffer (far_ptr set, voice_length at least 1); every other result leaves
// the buffer empty.  The file is always closed and the memory reserve given
// back; hr entries other than the buffer's are not touched.
constexpr int SB_LOAD_OK = 0;
constexpr int SB_LOAD_OPEN_ERROR = 2;   // "ERROR: File open error"
constexpr int SB_LOAD_NO_HEADER = 3;    // "ERROR: No valid VOC file header found"
constexpr int SB_LOAD_NO_MEMORY = 4;    // "ERROR: Not enough FAR memory to load file"
constexpr int SB_LOAD_COMPRESSED = 5;   // "ERROR: Voice data is compressed, must be 8 bit raw data"
constexpr int SB_LOAD_MIXED_RATES = 6;  // loaded; blocks had different time constants
constexpr int SB_LOAD_READ_ERROR = 7;   // DOS reported an error reading or closing the file
constexpr int SB_LOAD_TRUNCATED = 8;    // the file ends inside a block: the samples
                                        // before its end are loaded
constexpr int SB_LOAD_NO_SAMPLES = 9;   // the file holds no samples
// Messages the Load command shows for the results the loader added.
#define SB_LOAD_READ_ERROR_MESSAGE "ERROR: Read error in file"
#define SB_LOAD_TRUNCATED_MESSAGE "ERROR: File is truncated, loaded the data before its end"
#define SB_LOAD_NO_SAMPLES_MESSAGE "ERROR: No voice data in file"
// A file that ends where a block would start (no terminator, nothing cut
// short) loads as if it had one.  A sound data block with a length below 2
// holds no samples; a block type above 9 is passed over by its length.
// Block 9 (and block 8 before a block 1) may hold 8-bit, 16-bit, A-law or
// mu-law samples, mono or stereo, at any rate: they are converted to 8-bit
// mono at the nearest time constant (resampled when the rate is beyond
// 3921..32258 per second), and continuation blocks after them carry on in
// their coding.  A block 9 of another coding (ADPCM) gives
// SB_LOAD_COMPRESSED; one whose rate or channels cannot be sound is passed
// over.  A block 9 whose length counts 8 bytes short (as sox writes it) is
// read whole when those 8 bytes and the terminator end the file.
int sb_load_voice_file(const char* filename, int buffer);

}  // namespace zeb
