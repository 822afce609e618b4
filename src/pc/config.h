// The settings of one machine, as the host options give them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pc {

struct Config {
    // Conventional memory in KB: kMinMemoryKb .. kMaxMemoryKb (the Machine
    // constructor throws std::invalid_argument outside that range).
    static constexpr unsigned kMinMemoryKb = 64;
    static constexpr unsigned kMaxMemoryKb = 16384;
    unsigned memory_kb = 640;
    bool card = true;
    unsigned card_port = 0x220;
    int card_irq = 7;
    bool mouse = true;
    std::string card_in;                               // --card-in FILE ("" = capture device or silence)
    std::string card_out;                              // --card-out FILE ("" = none)
    std::vector<std::pair<char, std::string>> mounts;  // --mount X=DIR
    // The host directory DOS starts in ("" = the process's working directory).
    std::string start_dir;
};

}  // namespace pc
