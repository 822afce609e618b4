// Sound Blaster voice library: the card record, detection of the card's base
// port and interrupt line, DSP access, and the DMA engine that plays and
// records a voice one 64 KB page at a time under the card's interrupt.
#include <cstdio>

#include "blaster.h"

namespace zeb {

BLASTREC br;
std::uint16_t original_IRQ_offset;
std::uint16_t original_IRQ_segment;

namespace {

// Candidate port codes in trial order, and candidate interrupt lines.
const int list[6] = {2, 1, 3, 4, 5, 6};
const int irq_list[5] = {2, 3, 5, 7, 0};

// Vectors found on the probe's lines, indexed by line.
std::uint16_t start_IRQ_segment[8];
std::uint16_t start_IRQ_offset[8];

// 8237A ports of channel 1.
constexpr unsigned DMA_MASK = 0x0A;
constexpr unsigned DMA_MODE = 0x0B;
constexpr unsigned DMA_FLIPFLOP = 0x0C;
constexpr unsigned DMA1_ADDRESS = 0x02;
constexpr unsigned DMA1_COUNT = 0x03;
constexpr unsigned DMA1_PAGE = 0x83;
constexpr unsigned char DMA_MODE_PLAY = 0x49;    // single, increment, read transfer, channel 1
constexpr unsigned char DMA_MODE_RECORD = 0x45;  // the same with write transfer

// 8259A ports.
constexpr unsigned PIC1_COMMAND = 0x20;
constexpr unsigned PIC1_MASK = 0x21;
constexpr unsigned PIC2_COMMAND = 0xA0;
constexpr unsigned PIC2_MASK = 0xA1;
constexpr unsigned char PIC_EOI = 0x20;
constexpr int CASCADE_LINE = 2;

// DSP commands.
constexpr unsigned DSP_TIME_CONSTANT = 0x40;
constexpr unsigned DSP_PLAY_8BIT = 0x14;
constexpr unsigned DSP_RECORD_8BIT = 0x24;
constexpr unsigned DSP_HALT_DMA = 0xD0;
constexpr unsigned DSP_CONTINUE_DMA = 0xD4;
constexpr unsigned DSP_SPEAKER_ON = 0xD1;
constexpr unsigned DSP_SPEAKER_OFF = 0xD3;

constexpr int DSP_RETRY_LIMIT = 1000;
constexpr std::uint32_t RECORD_RESERVE = 32768;

// The block in progress, for the watch on its end-of-block interrupt: a
// number that changes with each block started (or resumed) and how long its
// bytes take.  The watch notes the time it first sees a block, so the
// interrupt handler that starts the next block calls nothing of the clock.
unsigned block_serial = 0;
double block_seconds = 0;
unsigned watched_serial = 0;
long watched_since = 0;
// A block's interrupt is given up for lost after this many times the
// block's own duration, and never sooner than the floor (the clock moves in
// ticks of 1/18.2 s).
constexpr double BLOCK_WAIT_FACTOR = 4.0;
constexpr double BLOCK_WAIT_FLOOR = 1.0;  // seconds

// Set when enable_voice_io had to open the cascade line for a card on the
// second controller, so that disable_voice_io closes it again.
bool cascade_opened = false;

bool line_usable(int line)
{
    return line >= 2 && line <= 15;
}

unsigned card_vector(int line)
{
    return line < 8 ? 0x08 + line : 0x70 + (line - 8);
}

void get_vector(unsigned vector, std::uint16_t& segment, std::uint16_t& offset)
{
    REGPACK r{};
    r.r_ax = static_cast<std::uint16_t>(0x3500 | vector);
    intr(0x21, &r);
    segment = r.r_es;
    offset = r.r_bx;
}

void set_vector(unsigned vector, std::uint16_t segment, std::uint16_t offset)
{
    REGPACK r{};
    r.r_ax = static_cast<std::uint16_t>(0x2500 | vector);
    r.r_ds = segment;
    r.r_dx = offset;
    intr(0x21, &r);
}

void set_vector(unsigned vector, interrupt_routine routine)
{
    const std::uint32_t fa = far_address(routine);
    set_vector(vector, static_cast<std::uint16_t>(far_segment(fa)), static_cast<std::uint16_t>(far_offset(fa)));
}

// Non-specific end of interrupt for the card's line: a line of the second
// controller needs one there and one at the first for the cascade.
void end_of_interrupt()
{
    if (br.sb_irq_interrupt >= 8)
        outportb(PIC2_COMMAND, PIC_EOI);
    outportb(PIC1_COMMAND, PIC_EOI);
}

void derive_ports(int code)
{
    const unsigned base = 0x200 + 16 * code;
    br.sb_reset_port = static_cast<std::uint16_t>(base + 0x06);
    br.sb_read_data_port = static_cast<std::uint16_t>(base + 0x0A);
    br.sb_write_data_port = static_cast<std::uint16_t>(base + 0x0C);
    br.sb_data_available_port = static_cast<std::uint16_t>(base + 0x0E);
}

// Reads the write-status port until bit 7 equals `busy`, at most
// DSP_RETRY_LIMIT times; true when it did.
bool wait_write_status(bool busy)
{
    for (int retry = DSP_RETRY_LIMIT; retry > 0; --retry) {
        const bool is_busy = (inportb(br.sb_write_data_port) & 0x80) != 0;
        if (is_busy == busy)
            return true;
    }
    return false;
}

// Starts one DMA block at tc_huge_ptr: up to the end of its 64 KB physical
// page or the end of what is left, whichever comes first.
void start_block(bool recording, unsigned command, std::uint8_t time_constant)
{
    const std::uint32_t address = physical_address(br.tc_huge_ptr);
    const std::uint16_t physical_page = static_cast<std::uint16_t>(address >> 16);
    const std::uint32_t physical_offset = address & 0xFFFFu;
    const std::uint32_t blocksize = 0x10000u - physical_offset;
    const std::uint32_t left = br.tc_register;  // the record is packed: read it by value
    const std::uint32_t n = blocksize <= left ? blocksize : left;
    const std::uint32_t count = n - 1;

    outportb(DMA_MASK, 0x05);
    outportb(DMA_FLIPFLOP, 0x00);
    outportb(DMA_MODE, recording ? DMA_MODE_RECORD : DMA_MODE_PLAY);
    outportb(DMA1_ADDRESS, static_cast<unsigned char>(physical_offset & 0xFF));
    outportb(DMA1_ADDRESS, static_cast<unsigned char>(physical_offset >> 8));
    outportb(DMA1_PAGE, static_cast<unsigned char>(physical_page & 0xFF));
    outportb(DMA1_COUNT, static_cast<unsigned char>(count & 0xFF));
    outportb(DMA1_COUNT, static_cast<unsigned char>((count >> 8) & 0xFF));
    outportb(DMA_MASK, 0x01);
    if (recording)
        br.sb_DMA_transfer_size = n;

    send_blaster(DSP_TIME_CONSTANT);
    send_blaster(time_constant);
    send_blaster(command);
    send_blaster(count & 0xFF);
    send_blaster((count >> 8) & 0xFF);
    br.sb_device_status = 1;
    ++block_serial;
    block_seconds = n * (256 - time_constant) / 1000000.0;

    if (n == blocksize) {
        br.tc_huge_ptr += blocksize;
        br.tc_register -= blocksize;
    } else {
        br.tc_register = 0;
    }
}

void catch_IRQ(int line)
{
    inportb(br.sb_data_available_port);
    sb_set_irq_interrupt(line);
}

}  // namespace

// ------------------------------------------------------------ configuration

int sb_get_ibm_port()
{
    return br.sb_base_port;
}

void sb_set_ibm_port(int port)
{
    br.sb_base_port = static_cast<std::int16_t>(port);
    derive_ports(port);
}

int sb_get_irq_setting()
{
    return br.sb_irq_interrupt;
}
void sb_set_irq_interrupt(int intrupt)
{
    br.sb_irq_interrupt = static_cast<std::int16_t>(intrupt);
}
int sb_get_dma_channel()
{
    return br.sb_dma_channel;
}

int sb_set_dma_channel(int channel)
{
    br.sb_dma_channel = static_cast<std::int16_t>(channel);
    return br.sb_dma_channel;
}

unsigned int sb_device_status()
{
    return br.sb_device_status;
}
int sb_set_buffer(int)
{
    return 1;
}
int sb_get_buffer()
{
    return 1;
}
int sb_voice_io_ready()
{
    return line_usable(br.sb_irq_interrupt) ? 1 : 0;
}

// ------------------------------------------------------------ DSP access

int reset_blaster()
{
    outportb(br.sb_reset_port, 1);
    delay(1);
    outportb(br.sb_reset_port, 0);
    delay(1);
    return inportb(br.sb_read_data_port);
}

int send_blaster(unsigned int data)
{
    int retry_limit = DSP_RETRY_LIMIT;
    unsigned char status;
    do {
        status = inportb(br.sb_write_data_port);
        --retry_limit;
    } while (status >= 0x80 && retry_limit > 0);
    if (retry_limit == 0)
        return -1;
    outportb(br.sb_write_data_port, static_cast<unsigned char>(data & 0xFF));
    return static_cast<int>(data & 0xFF);
}

int init_blaster()
{
    derive_ports(br.sb_base_port);
    reset_blaster();
    return 0;
}

// ------------------------------------------------------------ detection

int sb_autodetect_port()
{
    for (int code : list) {
        sb_set_ibm_port(code);
        outportb(br.sb_reset_port, 1);
        delay(1);
        outportb(br.sb_reset_port, 0);
        delay(1);
        inportb(br.sb_read_data_port);
        if (send_blaster(DSP_SPEAKER_ON) != -1)
            return code;
    }
    std::printf("Error initializing soundblaster, check documentation\n");
    std::fflush(stdout);
    exit(1);
}

void catch_IRQ_2()
{
    catch_IRQ(2);
}
void catch_IRQ_3()
{
    catch_IRQ(3);
}
void catch_IRQ_5()
{
    catch_IRQ(5);
}
void catch_IRQ_7()
{
    catch_IRQ(7);
}

int sb_autodetect_IRQ()
{
    const interrupt_routine catchers[8] = {nullptr, nullptr,     catch_IRQ_2, catch_IRQ_3,
                                           nullptr, catch_IRQ_5, nullptr,     catch_IRQ_7};
    unsigned char savemask = 0;
    for (int i = 0; irq_list[i] != 0; ++i) {
        const int n = irq_list[i];
        get_vector(0x08 + n, start_IRQ_segment[n], start_IRQ_offset[n]);
        set_vector(0x08 + n, catchers[n]);
        const unsigned char inmask = inportb(PIC1_MASK);
        if (n == 2)
            savemask = inmask;
        outportb(PIC1_MASK, static_cast<unsigned char>(inmask & ~(1u << n)));
        delay(100);
    }

    // One byte from memory to the card.  It holds the zero line, so the
    // card's output is left where every voice starts from.
    auto* byte = static_cast<unsigned char*>(program_data(1));
    if (byte)
        *byte = 0x80;
    const std::uint32_t address = physical_address(byte);
    outportb(DMA_MASK, 0x05);
    outportb(DMA_FLIPFLOP, 0x00);
    outportb(DMA_MODE, DMA_MODE_PLAY);
    outportb(DMA1_ADDRESS, static_cast<unsigned char>(address & 0xFF));
    outportb(DMA1_ADDRESS, static_cast<unsigned char>((address >> 8) & 0xFF));
    outportb(DMA1_PAGE, static_cast<unsigned char>((address >> 16) & 0xFF));
    outportb(DMA1_COUNT, 0x00);
    outportb(DMA1_COUNT, 0x00);
    outportb(DMA_MASK, 0x01);

    send_blaster(DSP_TIME_CONSTANT);
    send_blaster(0x83);
    send_blaster(DSP_PLAY_8BIT);
    send_blaster(0x00);
    send_blaster(0x00);
    delay(1000);

    outportb(PIC1_MASK, savemask);
    delay(100);
    outportb(PIC1_COMMAND, PIC_EOI);  // the probe handlers send none
    delay(100);
    for (int i = 0; irq_list[i] != 0; ++i) {
        const int n = irq_list[i];
        set_vector(0x08 + n, start_IRQ_segment[n], start_IRQ_offset[n]);
    }
    return br.sb_irq_interrupt;
}

// ------------------------------------------------------------ voice path

void enable_voice_io(int mode)
{
    if (!sb_voice_io_ready())
        return;
    sb_set_mode(mode);
    const int line = br.sb_irq_interrupt;
    if (line < 8) {
        const unsigned char inmask = inportb(PIC1_MASK);
        outportb(PIC1_MASK, static_cast<unsigned char>(inmask & ~(1u << line)));
    } else {
        const unsigned char inmask = inportb(PIC2_MASK);
        outportb(PIC2_MASK, static_cast<unsigned char>(inmask & ~(1u << (line - 8))));
        const unsigned char master = inportb(PIC1_MASK);
        if (master & (1u << CASCADE_LINE)) {
            outportb(PIC1_MASK, static_cast<unsigned char>(master & ~(1u << CASCADE_LINE)));
            cascade_opened = true;
        }
    }
    delay(100);
    send_blaster(DSP_SPEAKER_ON);
    delay(100);
}

void disable_voice_io()
{
    if (!sb_voice_io_ready())
        return;
    send_blaster(DSP_SPEAKER_OFF);
    const int line = br.sb_irq_interrupt;
    if (line < 8) {
        const unsigned char inmask = inportb(PIC1_MASK);
        outportb(PIC1_MASK, static_cast<unsigned char>(inmask | (1u << line)));
    } else {
        const unsigned char inmask = inportb(PIC2_MASK);
        outportb(PIC2_MASK, static_cast<unsigned char>(inmask | (1u << (line - 8))));
        if (cascade_opened) {
            const unsigned char master = inportb(PIC1_MASK);
            outportb(PIC1_MASK, static_cast<unsigned char>(master | (1u << CASCADE_LINE)));
            cascade_opened = false;
        }
    }
    delay(100);
    sb_set_mode(0);
}

// ------------------------------------------------------------ rate and buffers

void sb_set_sampling_rate(std::uint16_t rate, std::uint8_t buffer)
{
    zeb_assert(rate != 0);
    const std::uint32_t q = 1000000UL / rate;
    vr[buffer].sampling_code = static_cast<std::uint8_t>((256 - q) & 0xFF);
}

std::int16_t sb_get_sampling_rate(std::uint8_t buffer)
{
    return static_cast<std::int16_t>(1000000L / (256 - vr[buffer].sampling_code));
}

std::uint8_t sb_get_sampling_code(std::uint8_t buffer)
{
    return vr[buffer].sampling_code;
}
unsigned char* sb_get_voice_start(std::uint8_t buffer)
{
    return vr[buffer].far_ptr;
}

void sb_set_voice_start(unsigned char* address, std::uint8_t buffer)
{
    vr[buffer].far_ptr = address;
    vr[buffer].huge_ptr = address;
}

std::uint32_t sb_get_voice_length(std::uint8_t buffer)
{
    return vr[buffer].voice_length;
}

void sb_reset_voice(std::uint8_t buffer)
{
    br.tc_register = vr[buffer].voice_length;
    vr[buffer].huge_ptr = vr[buffer].far_ptr;
}

// ------------------------------------------------------------ transfers

int sb_play_voice(unsigned char* ptr, std::uint32_t length, std::uint8_t scode)
{
    if (!sb_voice_io_ready())
        return SB_NO_IRQ;
    if (ptr == nullptr || length == 0)
        return SB_NO_VOICE;
    br.tc_register = length;
    br.tc_far_ptr = ptr;
    br.tc_huge_ptr = ptr;
    start_block(false, DSP_PLAY_8BIT, scode);
    return SB_STARTED;
}

int sb_record_voice()
{
    const int b = sb_get_buffer();
    if (!sb_voice_io_ready())
        return SB_NO_IRQ;
    vr[b].voice_length = 0;
    const std::uint32_t free_bytes = farcoreleft();
    if (free_bytes <= RECORD_RESERVE)
        return SB_NO_MEMORY;
    const std::uint32_t area = free_bytes - RECORD_RESERVE;
    auto* p = static_cast<unsigned char*>(farmalloc(area));
    if (p == nullptr)
        return SB_NO_MEMORY;
    br.tc_register = area;
    vr[b].far_ptr = p;
    br.tc_huge_ptr = p;
    start_block(true, DSP_RECORD_8BIT, vr[b].sampling_code);
    return SB_STARTED;
}

void play_routine()
{
    inportb(br.sb_data_available_port);
    const int b = sb_get_buffer();
    if (br.tc_register == 0) {
        br.tc_huge_ptr = nullptr;
        br.tc_far_ptr = nullptr;
        br.sb_device_status = 0;
    } else {
        start_block(false, vr[b].pack_cont, vr[b].sampling_code);
    }
    end_of_interrupt();
}

void record_routine()
{
    const int b = sb_get_buffer();
    vr[b].voice_length += br.sb_DMA_transfer_size;
    inportb(br.sb_data_available_port);
    if (br.tc_register == 0) {
        br.tc_huge_ptr = vr[b].far_ptr;
        br.sb_device_status = 0;
    } else {
        start_block(true, DSP_RECORD_8BIT, vr[b].sampling_code);
    }
    end_of_interrupt();
}

void sb_DMA_pause()
{
    if (br.sb_device_status != 1)
        return;
    wait_write_status(true);  // catch the DSP's busy phase, if it shows one
    if (wait_write_status(false))
        outportb(br.sb_write_data_port, DSP_HALT_DMA);
    br.sb_device_status = 2;
}

void sb_DMA_resume()
{
    if (br.sb_device_status != 2)
        return;
    if (wait_write_status(false))
        outportb(br.sb_write_data_port, DSP_CONTINUE_DMA);
    br.sb_device_status = 1;
    ++block_serial;  // the pause is not the block's time
}

int sb_block_overdue()
{
    if (br.sb_device_status != 1)
        return 0;
    const long now = clock();
    if (watched_serial != block_serial) {
        watched_serial = block_serial;
        watched_since = now;
        return 0;
    }
    double limit = BLOCK_WAIT_FACTOR * block_seconds;
    if (limit < BLOCK_WAIT_FLOOR)
        limit = BLOCK_WAIT_FLOOR;
    return (now - watched_since) / CLK_TCK > limit ? 1 : 0;
}

void sb_DMA_abandon()
{
    if (br.sb_device_status == 0)
        return;
    send_blaster(DSP_HALT_DMA);
    outportb(DMA_MASK, 0x05);
    br.tc_register = 0;
    br.tc_huge_ptr = nullptr;
    br.tc_far_ptr = nullptr;
    br.sb_device_status = 0;
}

void sb_set_mode(int mode)
{
    if (!sb_voice_io_ready())
        return;
    const unsigned v = card_vector(br.sb_irq_interrupt);
    if (br.sb_mode == 0)
        get_vector(v, original_IRQ_segment, original_IRQ_offset);
    switch (mode) {
    case 0:
        set_vector(v, original_IRQ_segment, original_IRQ_offset);
        br.sb_mode = 0;
        break;
    case 1:
        if (br.sb_mode != 1) {
            set_vector(v, play_routine);
            br.sb_mode = 1;
        }
        break;
    case 2:
        if (br.sb_mode != 2) {
            set_vector(v, record_routine);
            br.sb_mode = 2;
        }
        break;
    default: break;
    }
}

}  // namespace zeb
