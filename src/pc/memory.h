#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pc {

// Conventional memory: physical address 0 is base()[0].
//
//   00000h-003FFh  interrupt vector table (256 x offset:segment)
//   00400h-004FFh  BIOS data area
//   00500h-00FFFh  DOS and the program's code (routines are named here)
//   01000h-04FFFh  the program's static data area (program_data)
//   05000h-end     the far heap
class Memory {
public:
    static constexpr std::uint32_t kVectorTable = 0x00000;
    static constexpr std::uint32_t kProgramData = 0x01000;
    static constexpr std::uint32_t kProgramDataEnd = 0x05000;
    static constexpr std::uint32_t kHeapStart = kProgramDataEnd;
    static constexpr std::uint32_t kParagraph = 16;

    explicit Memory(std::uint32_t bytes);  // at least kHeapStart bytes
    std::uint8_t* base() { return bytes_.get(); }
    const std::uint8_t* base() const { return bytes_.get(); }
    std::uint32_t size() const { return size_; }
    bool contains(const void* p) const;
    std::uint32_t physical(const void* p) const;             // offset from base(); p must be inside
    std::uint8_t read(std::uint32_t physical) const;         // FFh past the end
    void write(std::uint32_t physical, std::uint8_t value);  // ignored past the end
    std::uint16_t read16(std::uint32_t physical) const;      // little-endian
    void write16(std::uint32_t physical, std::uint16_t value);

    // Static data of the program, paragraph-aligned, from the data area;
    // nullptr when the area is used up.  Never freed.
    void* program_data(std::uint32_t nbytes);

    // Far heap: paragraph-aligned blocks, placed first-fit from the bottom.
    // farmalloc(0) and an exhausted heap give nullptr.  farrealloc grows or
    // shrinks in place when it can (the space after the block is free, or the
    // block is the highest) and moves the contents otherwise; with no room it
    // gives nullptr and leaves the old block as it was.  farrealloc(nullptr, n)
    // is farmalloc(n); farrealloc(p, 0) frees p and gives nullptr.  Freeing
    // nullptr or a pointer that is not a block does nothing.  The heap's
    // bookkeeping lives outside the emulated memory, so no overrun of a block
    // can corrupt it.
    void* farmalloc(std::uint32_t nbytes);
    void* farrealloc(void* block, std::uint32_t nbytes);
    void farfree(void* block);
    // The free space above the highest block.
    std::uint32_t farcoreleft() const;
    std::uint32_t heap_start() const { return kHeapStart; }
    std::size_t block_count() const { return blocks_.size(); }
    // The size (rounded up to paragraphs) of the block at p, or 0.
    std::uint32_t block_size(const void* p) const;

private:
    // The lowest start of a free run of `bytes` (paragraph-rounded), ignoring
    // the block at `ignore` (for a move), or 0 when there is none.
    std::uint32_t find_fit(std::uint32_t bytes, std::uint32_t ignore) const;
    static bool round_up(std::uint32_t nbytes, std::uint32_t& rounded);

    // Zeroed by calloc: fresh pages from the system, so memory the program
    // never touches costs nothing at start-up.
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::uint32_t size_ = 0;
    std::uint32_t data_next_ = kProgramData;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // start -> size in bytes (paragraphs)
};

}  // namespace pc
