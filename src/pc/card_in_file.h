// The file given with --card-in, read as the card records it through a
// bounded buffer, whatever its size: a regular file, a FIFO or pipe (a live
// source, which may not have a writer yet), or a character device such as
// /dev/zero (endless).  A WAV file is converted to the card's rate; any other
// file gives its bytes as raw unsigned 8-bit samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wav.h"

namespace pc {

// A file read from start to end through a fixed buffer.  Reading a live
// source waits for its writer (the card waits as it would for a slow
// microphone), but never longer than `stall` at a time: then the source
// counts as ended, with a one-line notice.
class FileStream : public ByteSource {
public:
    static constexpr std::size_t kBufferBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kStall{3000};

    // Opens `path` without waiting for a writer.  Null, with the reason in
    // `why`, when it cannot be opened for reading.
    static std::unique_ptr<FileStream> open(const std::string& path, std::string& why,
                                            std::chrono::milliseconds stall = kStall);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The next byte, or -1 at the end.
    int get() { return head_ < tail_ || refill() ? buf_[head_++] : -1; }
    std::size_t read(std::uint8_t* dst, std::size_t n) override;
    bool skip(std::uint64_t n) override;
    // Back to the first byte: always for a regular file, for a stream while
    // its first bytes are still in the buffer (see keep_start).
    bool rewind();
    // While set, a stream keeps its first bytes in the buffer (as far as
    // they fit) so that rewind can go back to them.
    void keep_start(bool keep) { keep_start_ = keep; }
    // A quiet stream (a look at the file before the run) says nothing of an
    // error: the stream the card reads tells it, once.
    void quiet(bool q) { quiet_ = q; }

    bool regular() const { return regular_; }
    std::uint64_t size() const { return size_; }  // of a regular file, at opening
    bool ended() const { return ended_ && head_ == tail_; }

private:
    FileStream(int fd, std::string path, bool regular, bool fifo, std::uint64_t size, std::chrono::milliseconds stall);
    bool refill();
    void end_with_notice(const std::string& what);

    int fd_;
    std::string path_;
    bool regular_, fifo_;
    std::uint64_t size_;
    std::chrono::milliseconds stall_;
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0, tail_ = 0;
    std::uint64_t buf_offset_ = 0;  // file offset of buf_[0]
    bool keep_start_ = false;
    bool ended_ = false;
    bool failed_ = false;  // ended with a notice: a rewind does not try again
    bool quiet_ = false;
};

// What the card hears from a --card-in file.
class CardInFile {
public:
    enum class Kind { Undecided, Raw, Wav };

    // Opens the file; a regular file's header is read at once, a stream's
    // when the first recording takes its first bytes.  Null, with the reason
    // in `why`, when the file cannot be opened.
    static std::unique_ptr<CardInFile> open(const std::string& path, std::string& why,
                                            std::chrono::milliseconds stall = FileStream::kStall);

    // The next sample at `rate` samples per second.
    std::uint8_t next(int rate);
    Kind kind() const { return kind_; }
    // Samples taken from a raw file so far (those after its end included).
    std::uint64_t raw_position() const { return raw_position_; }

private:
    CardInFile(std::string path, std::unique_ptr<FileStream> stream);
    void decide();

    std::string path_;
    std::unique_ptr<FileStream> stream_;
    Kind kind_ = Kind::Undecided;
    std::unique_ptr<WavReader> wav_;
    std::uint64_t raw_position_ = 0;
};

// Checks a --card-in path before the machine is built, without waiting for
// a FIFO's writer: "" when it can be used, otherwise the reason, one line
// naming the file: it cannot be read, is a folder, or is a WAV file whose
// header does not hold.
std::string check_card_in(const std::string& path);

}  // namespace pc
