// The --card-out file: every byte the card plays, in order, raw unsigned
// 8-bit, whether or not anything is heard.  It taps the DAC channel of the
// mixer and knows nothing else of the sound output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

class CardOutFile {
public:
    // Opens (truncates) `path`; one that cannot be opened is said on
    // standard error and nothing is written.
    explicit CardOutFile(const std::string& path);
    ~CardOutFile();
    CardOutFile(const CardOutFile&) = delete;
    CardOutFile& operator=(const CardOutFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    void byte(std::uint8_t value) {
        if (file_) std::fputc(value, file_);
    }
    // The file brought up to date (at the end of each block).
    void flush() {
        if (file_) std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace pc
