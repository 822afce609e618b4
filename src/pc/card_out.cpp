// The --card-out file.
#include "card_out.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_files.h"

namespace pc {

// Writes the collected card bytes to a file or FIFO, and lets a reader that is late or slow hold
// the caller for at most `stall_` per wait. The state decides what happens to buf_: while writing,
// write_out sends it; while waiting for a reader, flush only tries the open again; once stopped,
// write_out empties it unwritten. Any write error or timed-out wait ends in stop, from which no
// path leads back.
CardOutFile::CardOutFile(const std::string& path, std::chrono::milliseconds stall) : path_(path), stall_(stall) {
    buf_.reserve(kBufferBytes);
    open_file(true);
}

CardOutFile::~CardOutFile() {
    // Calls write_out, not flush, so a FIFO still without a reader is not tried again and its
    // bytes are dropped. A failure in here closes the descriptor itself, hence the test that
    // follows.
    write_out();
    if (fd_ >= 0) ::close(fd_);
}

// O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
// holding the start for ever.
bool CardOutFile::open_file(bool first) {
    // Only the first open may create or truncate: a retry must not leave a regular file where a
    // FIFO has since been removed.
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (first ? O_CREAT | O_TRUNC : 0);
    fd_ = ::open(path_.c_str(), flags, 0666);
    if (fd_ >= 0) {
        state_ = State::writing;
        return true;
    }
    if (errno == ENXIO) {
        if (first)
            std::fprintf(stderr,
                         "zeb: --card-out %s: a FIFO without a reader; what the card plays is written once "
                         "one opens it\n",
                         printable(path_).c_str());
        state_ = State::waiting_for_reader;
        return false;
    }
    if (first)
        std::fprintf(stderr, "zeb: --card-out %s: %s; the card's output is not written\n", printable(path_).c_str(),
                     std::strerror(errno));
    state_ = State::stopped;
    return false;
}

void CardOutFile::flush() {
    if (state_ == State::waiting_for_reader) {
        // A retry that succeeds writes nothing yet; the bytes held in buf_ go out with the next
        // write_out.
        open_file(false);
        return;
    }
    write_out();
}

void CardOutFile::write_out() {
    if (state_ != State::writing) {
        buf_.clear();
        return;
    }
    std::size_t done = 0;
    // A write may take only part: if 1000 of 4096 bytes go, the next call offers the 3096 from
    // offset 1000.
    while (done < buf_.size()) {
        const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A FIFO whose reader is behind: waited for, within limits.
            pollfd p{fd_, POLLOUT, 0};
            // The limit applies to one wait and starts afresh after progress or a signal, so a
            // slow but moving reader is never cut off.
            const int r = ::poll(&p, 1, static_cast<int>(stall_.count()));
            if (r > 0 && (p.revents & POLLOUT)) continue;
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                char what[64];
                std::snprintf(what, sizeof what, "its reader took nothing for %g s",
                              static_cast<double>(stall_.count()) / 1000.0);
                stop(what);
                return;
            }
            // poll reports these conditions in revents and leaves errno alone, so it is set here
            // for the message below.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP))) errno = EPIPE;
        } else if (n == 0) {
            errno = ENOSPC;
        }
        stop(errno == EPIPE ? std::string("its reader has gone") : std::strerror(errno));
        return;
    }
    buf_.clear();
}

void CardOutFile::stop(const std::string& why) {
    std::fprintf(stderr, "zeb: --card-out %s: cannot be written (%s); the card's output is not written from here\n",
                 printable(path_).c_str(), why.c_str());
    // The -1 keeps the destructor from closing the descriptor a second time.
    state_ = State::stopped;
    buf_.clear();
    buf_.shrink_to_fit();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace pc
