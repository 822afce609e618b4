// The host system calls of the DOS file layer.
#include "host_files.h"

#include <fcntl.h>
#include <errno.h>
#include <cstdio>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

// Forwards to the host's POSIX calls and leaves errno for the caller to read. A new file can be
// made under its name at once, or made nameless by create_unnamed and named later through
// link_unnamed while its descriptor is still open.
int HostFiles::create_new(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

int HostFiles::create_unnamed(const char* dir) {
#ifdef O_TMPFILE
    const int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // A kernel without O_TMPFILE takes it for O_DIRECTORY and says EISDIR.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
    return fd;
#else
    (void)dir;
    // The same errno as a refusal at run time, so callers test for one case only.
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int HostFiles::link_unnamed(int fd, const char* path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the call would try to
    // link that entry, not the open file.
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Without /proc: the descriptor itself, where this process may.
    return ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

int HostFiles::open_to_sync(const char* path, bool directory) {
    return ::open(path, O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NOFOLLOW));
}

long HostFiles::write(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
int HostFiles::fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int HostFiles::fsync(int fd) { return ::fsync(fd); }
int HostFiles::close(int fd) { return ::close(fd); }
int HostFiles::rename(const char* from, const char* to) { return ::rename(from, to); }
int HostFiles::unlink(const char* path) { return ::unlink(path); }

std::string printable(const std::string& path) {
    std::string s = path;
    // The cast matters where char is signed: byte 0xC3 would compare as negative and turn into
    // '?', spoiling UTF-8 names.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
}

}  // namespace pc
