/*
 * Builds a PC with a sound card for a test, watches its port traffic and turns the logged writes
 * back into DMA and DSP blocks. A tap takes over ranges of ports, logs the accesses in order and
 * forwards them to the devices it displaced; the two decoders then replay the log. The fixture
 * clears the library's globals around each machine, and the waiting helper moves machine time on
 * through the library's own delay.
 */
#include "card_rig.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "program_globals.h"
#include "scratch_dir.h"
#include "zeb/zeb.h"

namespace rig {

PortTap::PortTap(pc::Machine& machine, std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges)
    : machine_(machine) {
    // The devices are looked up before the tap attaches; afterwards the lookup would find the tap
    // itself and forwarding would never end.
    for (const auto& [first, last] : ranges)
        for (unsigned p = first; p <= last; ++p)
            behind_.emplace_back(static_cast<std::uint16_t>(p),
                                 machine.ports().device_at(static_cast<std::uint16_t>(p)));
    for (const auto& [first, last] : ranges) machine.ports().attach(first, last, this);
}

// The machine must still exist here, so a tap has to go before it.
PortTap::~PortTap() { machine_.ports().detach(this); }

pc::PortDevice* PortTap::device_behind(std::uint16_t port) const {
    for (const auto& [p, device] : behind_)
        if (p == port) return device;
    return nullptr;
}

std::uint8_t PortTap::port_read(std::uint16_t port) {
    pc::PortDevice* device = device_behind(port);
    // A port with no device reads FFh, which a DSP status poll sees as busy.
    const std::uint8_t value = device ? device->port_read(port) : 0xFF;
    log.push_back({port, value, false});
    return value;
}

void PortTap::port_write(std::uint16_t port, std::uint8_t value) {
    // Logged before forwarding, so accesses the write sets off come later in the log.
    log.push_back({port, value, true});
    if (pc::PortDevice* device = device_behind(port)) device->port_write(port, value);
}

std::vector<std::uint8_t> PortTap::writes_to(std::uint16_t port) const {
    std::vector<std::uint8_t> out;
    for (const PortAccess& a : log)
        if (a.write && a.port == port) out.push_back(a.value);
    return out;
}

int PortTap::reads_of(std::uint16_t port) const {
    int n = 0;
    for (const PortAccess& a : log)
        if (!a.write && a.port == port) ++n;
    return n;
}

std::vector<DmaBlock> dma_blocks(const PortTap& tap) {
    std::vector<DmaBlock> blocks;
    DmaBlock b{};
    int address_bytes = 0, count_bytes = 0;
    for (const PortAccess& a : tap.log) {
        if (!a.write) continue;
        switch (a.port) {
        // Clears the chip's byte pointer, so the next address or count write is a low byte again:
        // E7h then 03h gives 03E7h.
        case 0x0C: address_bytes = count_bytes = 0; break;
        case 0x0B: b.mode = a.value; break;
        case 0x83: b.page = a.value; break;
        case 0x02:
            b.offset = address_bytes++ == 0 ? a.value : static_cast<std::uint16_t>(b.offset | a.value << 8);
            break;
        case 0x03: b.count = count_bytes++ == 0 ? a.value : static_cast<std::uint16_t>(b.count | a.value << 8); break;
        case 0x0A:
            // Unmasking channel 1 completes a block; masking it writes 05h and is passed over.
            if (a.value == 0x01) blocks.push_back(b);
            break;
        default: break;
        }
    }
    return blocks;
}

std::vector<DspBlock> dsp_blocks(const std::vector<std::uint8_t>& bytes) {
    std::vector<DspBlock> blocks;
    std::uint8_t tc = 0;
    // Parameters are skipped with their command, so a length byte of 14h is not read as a new one.
    // The time constant carries over to later blocks.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (c == 0x40 && i + 1 < bytes.size()) {
            tc = bytes[++i];
        } else if ((c == 0x14 || c == 0x24) && i + 2 < bytes.size()) {
            blocks.push_back({tc, c, bytes[i + 1], bytes[i + 2]});
            i += 2;
        }
    }
    return blocks;
}

void configure_card(unsigned base, int line) {
    zeb::sb_set_ibm_port(static_cast<int>((base - 0x200) / 16));
    zeb::sb_set_irq_interrupt(line);
    zeb::init_blaster();
}

bool wait_idle(unsigned limit_ms) {
    // A paused transfer has status 2 and therefore runs into the limit.
    for (unsigned ms = 0; ms < limit_ms && zeb::sb_device_status() != 0; ++ms) zeb::delay(1);
    return zeb::sb_device_status() == 0;
}

void CardTest::TearDown() {
    machine_.reset();
    program_globals::reset();
}

void CardTest::build(const pc::Config& config) {
    program_globals::reset();
    config_ = config;
    machine_ = pc::build_pc(config_);
}

void CardTest::build_with_card(unsigned base, int line) {
    pc::Config c = config_;
    c.card = true;
    c.card_port = base;
    c.card_irq = line;
    c.mouse = false;
    build(c);
    // Must follow build, which clears the globals this fills.
    configure_card(base, line);
}

std::string temp_path(const std::string& name) { return scratch::path_for("voicelib", name); }

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace rig
