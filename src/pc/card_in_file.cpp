// The --card-in file, read as the card records.
#include "card_in_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_files.h"

namespace pc {

// ------------------------------------------------------------------ stream

std::unique_ptr<FileStream> FileStream::open(const std::string& path, std::string& why,
                                             std::chrono::milliseconds stall) {
    // O_NONBLOCK: a FIFO opens at once, with or without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    // Zeroed first, so that when fstat fails st_mode is 0, S_ISDIR is false and the reason comes
    // from errno.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // Taken before the close, which may change errno.
        why = S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Blocking mode comes back for regular files alone. Pipes and devices keep O_NONBLOCK, since
    // refill() relies on EAGAIN to apply its stall limit instead of hanging in read().
    const bool regular = S_ISREG(st.st_mode);
    if (regular) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<FileStream>(new FileStream(fd, path, regular, S_ISFIFO(st.st_mode),
                                                      regular ? static_cast<std::uint64_t>(st.st_size) : 0, stall));
}

FileStream::FileStream(int fd, std::string path, bool regular, bool fifo, std::uint64_t size,
                       std::chrono::milliseconds stall)
    : fd_(fd), path_(std::move(path)), regular_(regular), fifo_(fifo), size_(size), stall_(stall), buf_(kBufferBytes) {}

// The stream owns the descriptor from construction on; open() closes it itself on the failures
// before that.
FileStream::~FileStream() { ::close(fd_); }

// failed_ outlives rewind(), which copies it into ended_, so a source that broke or stalled stays
// ended. quiet_ suppresses the message but not the state change.
void FileStream::end_with_notice(const std::string& what) {
    ended_ = true;
    failed_ = true;
    if (quiet_) return;
    std::fprintf(stderr, "zeb: --card-in %s: %s; the card's input is silent from here\n", printable(path_).c_str(),
                 what.c_str());
}

// Called with the buffer used up (head_ == tail_). buf_offset_ is the stream position of buf_[0],
// so the next byte to hand out lies at buf_offset_ + head_. False means that no more bytes come.
bool FileStream::refill() {
    if (ended_) return false;
    std::size_t start = 0;
    // While the start is kept, new bytes go behind the old ones and buf_offset_ stays 0, which is
    // what lets a pipe be rewound. After 12 bytes, for instance, the next read lands at index 12.
    // Once the buffer is full the start is given up and rewind() fails for a pipe.
    if (keep_start_ && buf_offset_ == 0 && tail_ < buf_.size()) {
        start = tail_;  // add to the first bytes
    } else {
        buf_offset_ += tail_;
        head_ = tail_ = 0;
    }
    bool waiting = false;
    std::chrono::steady_clock::time_point deadline;
    for (;;) {
        const ssize_t n = ::read(fd_, buf_.data() + start, buf_.size() - start);
        if (n > 0) {
            tail_ = start + static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // A live source without bytes just now (or a FIFO without a writer
        // yet) is waited for; anything else has ended.
        const bool wait = n < 0 ? (errno == EAGAIN || errno == EWOULDBLOCK) : fifo_;
        if (!wait) {
            if (n < 0)
                end_with_notice(std::string("cannot be read (") + std::strerror(errno) + ")");
            else
                ended_ = true;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        // The limit runs from the first empty read of this call, so interrupted or repeated polls
        // don't extend it; the next refill gets a fresh one.
        if (!waiting) {
            waiting = true;
            deadline = now + stall_;
        }
        if (now >= deadline) {
            char what[64];
            std::snprintf(what, sizeof what, "nothing arrived for %g s", static_cast<double>(stall_.count()) / 1000.0);
            end_with_notice(what);
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // The cast cuts fractions off: with 0.4 ms left it gives 0, and poll would return at once,
        // over and over, until the deadline. The extra millisecond makes it sleep.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) {
            end_with_notice(std::string("cannot be read (") + std::strerror(errno) + ")");
            return false;
        }
        // A hang-up that comes with POLLIN still has bytes to deliver, so the loop reads those
        // first. This is a normal end, without a notice.
        if (r > 0 && !(p.revents & POLLIN)) {  // the writer has gone
            ended_ = true;
            return false;
        }
    }
}

// Blocks through refill() until n bytes are there; a smaller count means the stream has ended.
std::size_t FileStream::read(std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (head_ == tail_ && !refill()) break;
        const std::size_t k = std::min(n - done, tail_ - head_);
        std::memcpy(dst + done, buf_.data() + head_, k);
        head_ += k;
        done += k;
    }
    return done;
}

bool FileStream::skip(std::uint64_t n) {
    if (n <= tail_ - head_) {
        head_ += static_cast<std::size_t>(n);
        return true;
    }
    if (regular_) {
        // Counted from the reader's position, not the descriptor's, which is already past the
        // buffered bytes. With buf_offset_ 0, head_ 44 and n 100000 the target is 100044. A target
        // equal to size_ is accepted, and the next read then finds the end.
        const std::uint64_t target = buf_offset_ + head_ + n;
        if (target > size_ || lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
            ended_ = true;
            head_ = tail_;
            return false;
        }
        buf_offset_ = target;
        head_ = tail_ = 0;
        return true;
    }
    // A pipe can't seek, so the bytes are read and dropped, each refill waiting up to the stall
    // limit. On false, part of n may already be consumed.
    while (n > 0) {
        if (head_ == tail_ && !refill()) return false;
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, tail_ - head_));
        head_ += k;
        n -= k;
    }
    return true;
}

bool FileStream::rewind() {
    if (regular_) {
        if (lseek(fd_, 0, SEEK_SET) < 0) return false;
        buf_offset_ = 0;
        head_ = tail_ = 0;
        // Having reached the end is forgotten, a failure is not.
        ended_ = failed_;
        return true;
    }
    // A stream that can't seek goes back only while its first byte is still in the buffer. ended_
    // is left alone: the buffered bytes can be read again, but nothing after them.
    if (buf_offset_ != 0) return false;
    head_ = 0;
    return true;
}

// ------------------------------------------------------------------ card input

std::unique_ptr<CardInFile> CardInFile::open(const std::string& path, std::string& why,
                                             std::chrono::milliseconds stall) {
    auto stream = FileStream::open(path, why, stall);
    if (!stream) return nullptr;
    std::unique_ptr<CardInFile> file(new CardInFile(path, std::move(stream)));
    // A live source is decided at the first next() instead, because reading its header may wait
    // for the writer.
    if (file->stream_->regular()) file->decide();
    return file;
}

CardInFile::CardInFile(std::string path, std::unique_ptr<FileStream> stream)
    : path_(std::move(path)), stream_(std::move(stream)) {}

void CardInFile::decide() {
    // Set first, so that every way out except a header read in full leaves raw playback.
    kind_ = Kind::Raw;
    stream_->keep_start(true);
    std::uint8_t head[12];
    const std::size_t got = stream_->read(head, sizeof head);  // a live source is waited for
    stream_->rewind();
    if (looks_like_wav(head, got)) {
        WavFormat format;
        std::string why;
        // A live source has no known length; 0 is passed for it.
        const std::uint64_t size = stream_->regular() ? stream_->size() : 0;
        if (read_wav_header(*stream_, size, format, why) == WavHeader::Ok) {
            // The samples follow from here, so the buffer may now be reused from its beginning.
            stream_->keep_start(false);
            wav_ = std::make_unique<WavReader>(format, *stream_);
            kind_ = Kind::Wav;
            return;
        }
        // Fails for a live source whose header reading outran the buffer; raw playback then begins
        // wherever the parser stopped.
        const bool from_start = stream_->rewind();
        std::fprintf(stderr,
                     "zeb: --card-in %s: a WAV file that cannot be read (%s); taking its bytes as raw samples%s\n",
                     printable(path_).c_str(), why.c_str(), from_start ? "" : " from the end of its header");
    }
    stream_->keep_start(false);
}

// The rate matters to a WAV alone; raw input gives one byte per call whatever the rate. After the
// end each call returns 128, the zero line of unsigned 8-bit samples, and raw_position_ goes on
// counting.
std::uint8_t CardInFile::next(int rate) {
    if (kind_ == Kind::Undecided) decide();
    if (kind_ == Kind::Wav) return wav_->next(rate);
    ++raw_position_;
    const int b = stream_->get();
    return b < 0 ? 128 : static_cast<std::uint8_t>(b);
}

// ------------------------------------------------------------------ options

std::string check_card_in(const std::string& path) {
    // An empty result means the path is accepted; otherwise it is the whole error message.
    const std::string quoted = "'" + printable(path) + "'";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "--card-in: cannot read " + quoted + " (" + std::strerror(errno) + ")";
    if (S_ISDIR(st.st_mode)) return "--card-in: cannot read " + quoted + " (it is a folder)";
    if (S_ISSOCK(st.st_mode)) return "--card-in: cannot read " + quoted + " (it is a socket)";
    if (!S_ISREG(st.st_mode)) {
        // A FIFO or a device: not opened here (a FIFO's writer would take
        // this opening for the reader's), only its access checked.
        if (access(path.c_str(), R_OK) != 0)
            return "--card-in: cannot read " + quoted + " (" + std::strerror(errno) + ")";
        return "";
    }
    std::string why;
    auto stream = FileStream::open(path, why);
    if (!stream) return "--card-in: cannot read " + quoted + " (" + why + ")";
    // Problems are reported through the returned text, so the stream prints no notice of its own.
    stream->quiet(true);
    if (!stream->regular()) return "";  // replaced by a stream meanwhile: its header is read as it comes
    std::uint8_t head[12];
    const std::size_t got = stream->read(head, sizeof head);
    if (!looks_like_wav(head, got) || !stream->rewind()) return "";
    WavFormat format;
    // Broken alone refuses the option, whereas decide() falls back to raw samples on any result
    // but Ok.
    if (read_wav_header(*stream, stream->size(), format, why) == WavHeader::Broken)
        return "--card-in " + quoted + ": its WAV header does not hold (" + why + ")";
    return "";
}

}  // namespace pc
