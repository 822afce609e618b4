// The --card-out file: every byte the card plays, in order, raw unsigned
// 8-bit, whether or not anything is heard.  It taps the DAC channel of the
// mixer and knows nothing else of the sound output.
//
// Nothing about the file ever stops the machine: it is opened without
// waiting (a FIFO without a reader is said in one line, and what the card
// plays reaches it once a reader has opened it); every write is checked, and
// the first that fails (a full disk, a device error, a reader that has gone
// or has taken nothing for kStall) ends the output with one line naming the
// file and the reason, and ZEB goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class CardOutFile {
public:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kStall{3000};

    // Opens (truncates) `path`; one that cannot be opened is said on
    // standard error and nothing is written.
    explicit CardOutFile(const std::string& path, std::chrono::milliseconds stall = kStall);
    ~CardOutFile();
    CardOutFile(const CardOutFile&) = delete;
    CardOutFile& operator=(const CardOutFile&) = delete;

    // Writing, or waiting for a FIFO's reader.
    bool is_open() const { return state_ != State::stopped; }
    void byte(std::uint8_t value) {
        if (state_ != State::writing) return;  // no reader yet: dropped
        buf_.push_back(value);
        if (buf_.size() >= kBufferBytes) write_out();
    }
    // The file brought up to date (at the end of each block); a FIFO still
    // without a reader is tried again.
    void flush();

private:
    enum class State { writing, waiting_for_reader, stopped };
    bool open_file(bool first);
    void write_out();
    void stop(const std::string& why);

    std::string path_;
    std::chrono::milliseconds stall_;
    int fd_ = -1;
    State state_ = State::stopped;
    std::vector<std::uint8_t> buf_;
};

}  // namespace pc
