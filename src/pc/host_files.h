// The host system calls of the DOS file layer (drives.h).  Kept apart from
// dos.h, whose open() flags are DOS's, not the host's.
#pragma once

#include <cstddef>
#include <string>

namespace pc {

// The host system calls through which the DOS layer creates, writes, puts in
// place and removes files.  The default makes the calls themselves; a test
// may put its own in place to record their order or to fail one of them.
class HostFiles {
public:
    virtual ~HostFiles() = default;
    // A new file, open for writing (O_CREAT|O_EXCL: never one that is there).
    virtual int create_new(const char* path);
    // A new file without a name in the directory `dir` (O_TMPFILE), open for
    // writing; -1 with errno EOPNOTSUPP where the file system cannot.
    virtual int create_unnamed(const char* dir);
    // Gives such a file the name `path` (never over one that is there).
    virtual int link_unnamed(int fd, const char* path);
    // A file (never through a symbolic link) or a directory, opened to be
    // flushed to disk.
    virtual int open_to_sync(const char* path, bool directory);
    virtual long write(int fd, const void* data, std::size_t n);
    virtual int fchmod(int fd, unsigned mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

// A host path as it goes into a one-line message: control characters are
// shown as '?', so a name cannot break the line or move the terminal.
std::string printable(const std::string& path);

}  // namespace pc
