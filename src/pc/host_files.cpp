// The host system calls of the DOS file layer.
#include "host_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

int HostFiles::create_new(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

int HostFiles::open_to_sync(const char* path, bool directory) {
    return ::open(path, O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : O_NOFOLLOW));
}

long HostFiles::write(int fd, const void* data, std::size_t n) { return ::write(fd, data, n); }
int HostFiles::fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int HostFiles::fsync(int fd) { return ::fsync(fd); }
int HostFiles::close(int fd) { return ::close(fd); }
int HostFiles::rename(const char* from, const char* to) { return ::rename(from, to); }
int HostFiles::unlink(const char* path) { return ::unlink(path); }

}  // namespace pc
