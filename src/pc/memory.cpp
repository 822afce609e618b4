// Conventional memory and the far heap.
#include <cstring>
#include <new>
#include <stdexcept>

#include "memory.h"

namespace pc {

Memory::Memory(std::uint32_t bytes)
    : bytes_(static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1))), size_(bytes) {
    // A size of 0 still asks calloc for one byte, so null here means the allocation failed.
    if (!bytes_) throw std::bad_alloc();
    // The heap code subtracts kHeapStart from the unsigned size, which would wrap if the memory
    // ended below it.
    if (bytes < kHeapStart) throw std::invalid_argument("memory too small for the vector table and data area");
}

bool Memory::contains(const void* p) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= bytes_.get() && b < bytes_.get() + size_;
}

std::uint32_t Memory::physical(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - bytes_.get());
}

std::uint8_t Memory::read(std::uint32_t physical) const { return physical < size_ ? bytes_[physical] : 0xFF; }

void Memory::write(std::uint32_t physical, std::uint8_t value) {
    if (physical < size_) bytes_[physical] = value;
}

std::uint16_t Memory::read16(std::uint32_t physical) const {
    return static_cast<std::uint16_t>(read(physical) | (read(physical + 1) << 8));
}

void Memory::write16(std::uint32_t physical, std::uint16_t value) {
    write(physical, static_cast<std::uint8_t>(value & 0xFF));
    write(physical + 1, static_cast<std::uint8_t>(value >> 8));
}

bool Memory::round_up(std::uint32_t nbytes, std::uint32_t& rounded) {
    // Adding 15 must not wrap past 32 bits. Otherwise 1 and 16 give 16, 17 gives 32, and 0 stays
    // 0, which the callers deal with beforehand.
    if (nbytes > UINT32_MAX - (kParagraph - 1)) return false;
    rounded = (nbytes + kParagraph - 1) / kParagraph * kParagraph;
    return true;
}

void* Memory::program_data(std::uint32_t nbytes) {
    std::uint32_t rounded = 0;
    if (!round_up(nbytes == 0 ? 1 : nbytes, rounded)) return nullptr;
    // data_next_ never passes the end of the area, so this subtraction cannot wrap, while adding
    // rounded to data_next_ could.
    if (rounded > kProgramDataEnd - data_next_) return nullptr;
    void* p = bytes_.get() + data_next_;
    data_next_ += rounded;
    return p;
}

// Walks the blocks in address order and measures the gap below each one. With blocks at 5000h (20h
// bytes) and 5040h, a request for 20h fits at 5020h. The result 0 can mean no room because the
// heap begins above it.
std::uint32_t Memory::find_fit(std::uint32_t bytes, std::uint32_t ignore) const {
    std::uint32_t free_start = kHeapStart;
    for (const auto& [start, size] : blocks_) {
        if (start == ignore) continue;
        if (start - free_start >= bytes) return free_start;
        free_start = start + size;
    }
    if (size() - free_start >= bytes) return free_start;
    return 0;
}

void* Memory::farmalloc(std::uint32_t nbytes) {
    std::uint32_t rounded = 0;
    if (nbytes == 0 || !round_up(nbytes, rounded)) return nullptr;
    const std::uint32_t start = find_fit(rounded, 0);
    if (start == 0) return nullptr;
    blocks_.emplace(start, rounded);
    return bytes_.get() + start;
}

void* Memory::farrealloc(void* block, std::uint32_t nbytes) {
    if (block == nullptr) return farmalloc(nbytes);
    if (!contains(block)) return nullptr;
    const auto it = blocks_.find(physical(block));
    if (it == blocks_.end()) return nullptr;
    if (nbytes == 0) {
        blocks_.erase(it);
        return nullptr;
    }
    std::uint32_t rounded = 0;
    if (!round_up(nbytes, rounded)) return nullptr;
    const std::uint32_t start = it->first;
    const auto next = std::next(it);
    // The block may extend to the next block's start or the end of memory: at 5000h with the next
    // at 5040h, up to 40h bytes stay in place.
    const std::uint32_t limit = next == blocks_.end() ? size() : next->first;
    if (rounded <= limit - start) {  // shrink, or grow into the free space after it
        it->second = rounded;
        return block;
    }
    const std::uint32_t to = find_fit(rounded, start);
    if (to == 0) return nullptr;  // no room: the old block stays as it was
    // Only growth gets this far, so the whole old size fits in the new place. It is read now
    // because erase invalidates the iterator.
    const std::uint32_t old_size = it->second;
    blocks_.erase(it);
    // The new place may overlap the old one (the free space before it).
    std::memmove(bytes_.get() + to, bytes_.get() + start, old_size);
    blocks_.emplace(to, rounded);
    return bytes_.get() + to;
}

void Memory::farfree(void* block) {
    // Outside pointers are turned away first, as physical() cuts the difference to 32 bits and
    // could hit a block's start.
    if (block == nullptr || !contains(block)) return;
    blocks_.erase(physical(block));
}

std::uint32_t Memory::farcoreleft() const {
    // Gaps between blocks are not counted, so farmalloc may still succeed for more than this
    // value.
    const std::uint32_t top = blocks_.empty() ? kHeapStart : blocks_.rbegin()->first + blocks_.rbegin()->second;
    return size() - top;
}

std::uint32_t Memory::block_size(const void* p) const {
    if (!contains(p)) return 0;
    const auto it = blocks_.find(physical(p));
    return it == blocks_.end() ? 0 : it->second;
}

}  // namespace pc
