// DOS drives, directories, directory searches and file handles over the host
// file system.
//
// Each drive letter stands for a host directory (C: is / unless --mount says
// otherwise) and keeps its own current directory, as DOS does.  The host
// process's working directory is never changed: every DOS path is resolved
// against this state, and each name of it is matched against the host's names
// without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "config.h"
#include "host_files.h"

namespace pc {

class ExitGuard;

class DosDrives {
public:
    static constexpr int kDriveLetters = 26;  // A: .. Z:, as LASTDRIVE=Z gives

    // Drives from config.mounts (C: is / unless mounted elsewhere); the
    // current drive and directory are the ones holding the host's working
    // directory.
    explicit DosDrives(const Config& config);
    // The same with an explicit host working directory (for tests).
    DosDrives(const Config& config, const std::filesystem::path& host_cwd);
    ~DosDrives();
    DosDrives(const DosDrives&) = delete;
    DosDrives& operator=(const DosDrives&) = delete;

    // ---- drives and directories (the dos.h services of the same names)
    bool drive_exists(int drive) const;  // 0 = A:
    int getdisk() const;                 // 0 = A:
    int setdisk(int drive);              // a missing drive leaves the current one; returns 26
    // drive 0 = current, 1 = A:.  "SOUNDS\OLD" (no drive, no leading
    // backslash; "" at the root; at most 63 characters, as DOS keeps it).
    // 0, or -1 for a drive that does not exist.
    int getcurdir(int drive, char* directory) const;
    int chdir(std::string_view path);  // 0 or -1
    // The current directory of a drive (0 = A:) as names below its root.
    std::vector<std::string> current_dir(int drive) const;
    // The host directory of a drive (0 = A:), empty when it does not exist.
    std::filesystem::path host_root(int drive) const;
    // True when the host's working directory was too deep for a DOS current
    // directory (63 characters), so the start drive began at its root.
    bool start_too_deep() const { return start_too_deep_; }

    // ---- paths
    // The host path of an existing file or directory named by a DOS path.
    std::optional<std::filesystem::path> resolve_existing(std::string_view dos_path) const;
    // The host path for a file that may not exist yet: its directory must
    // exist (matched without regard to case); an existing entry is matched
    // without regard to case, a new one keeps the name as typed.
    std::optional<std::filesystem::path> resolve_for_create(std::string_view dos_path) const;

    // ---- directory searches
    int findfirst(std::string_view pattern, zeb::ffblk* block, int attrib);
    int findnext(zeb::ffblk* block);
    // A DOS name pattern ("*.VOC", "*.", "?A*") against a host name, without
    // regard to case.  Both are split at their last dot.
    static bool match_pattern(std::string_view pattern, std::string_view name);

    // ---- file handles (open/read/close) and the other file services
    int open(std::string_view path, int access);
    int read(int handle, void* buf, unsigned nbytes);
    int close(int handle);
    long filelength(int handle) const;
    std::FILE* fopen(std::string_view path, const char* mode);
    int rename(std::string_view oldpath, std::string_view newpath);
    int unlink(std::string_view path);

    // ---- an injected fault in the reads through handles (tests, fuzzing)
    // The read that would deliver byte `at` of a file fails (error; every
    // such read, as on a bad sector), fails once (error_once: the next read
    // of that byte succeeds, as after a passing fault), or ends with that
    // byte (short_read: fewer bytes than asked, then the following reads go
    // on as usual).
    struct ReadFault {
        enum Kind { None, Error, ErrorOnce, ShortRead } kind = None;
        std::int64_t at = 0;
    };
    void set_read_fault(ReadFault fault) { read_fault_ = fault; }

    // ---- creating and replacing files (errno says why a call failed)
    // DOS "create new file" (INT 21h function 5Bh): a handle open for writing
    // on a file that did not exist under that name in any case (the host
    // file is made with O_CREAT|O_EXCL); -1 with errno EEXIST when the name
    // is taken, ENOENT when the directory is missing or DOS cannot hold the
    // name.  The file is removed should a second quit signal end the process
    // before it is put in place (replace) or removed (unlink).
    int create_new(std::string_view path, int attrib);
    // The same for Save's temporary: where the file system can, the file
    // has no name on the host until replace() puts it in place (it is given
    // `path` only just before the rename), so a process killed on the way
    // leaves nothing behind; unlink(path) discards it.  Elsewhere it is
    // create_new's named file.  EEXIST when `path` is taken.
    int create_pending(std::string_view path);
    // Bytes to a created file: n, or -1 (errno ENOSPC on a full disk).
    int write(int handle, const void* buf, unsigned nbytes);
    // A write-only stream on a created handle; closing it closes the handle.
    std::FILE* fdopen(int handle, const char* mode);
    // DOS "get file attributes" (INT 21h function 4300h): 0 with the
    // attributes (FA_DIREC, FA_ARCH; FA_RDONLY for a file this process cannot
    // replace), or the DOS error: 2 no such file, 3 no such directory or a
    // name DOS cannot hold.
    int get_attributes(std::string_view path, unsigned* attrib) const;
    // Save's replace: the complete file `newpath` takes the place of the one
    // file `target` names (an exact spelling first, else the same name in any
    // case; else a new file of the name as typed).  Its data is flushed to
    // disk, one host rename puts it over the target (which is never removed
    // first, so the name holds the old file or the new one at every instant),
    // and the directory is flushed.  An existing target's permissions (read,
    // write, run for owner, group and others) carry over.  0, or -1 with
    // errno (ENOSPC on a full disk) and nothing changed.
    // DOS's own rename above still refuses an existing target.
    int replace(std::string_view newpath, std::string_view target);

    // The host calls of the services above (null: the system's own).
    void set_host_files(HostFiles* files) { files_ = files ? files : &system_files_; }
    // What may end the process at once (null: nothing); set before any file
    // is created.
    void set_exit_guard(ExitGuard* guard) { exit_guard_ = guard; }

private:
    struct Drive {
        std::filesystem::path root;    // the host directory of the drive
        std::vector<std::string> cwd;  // host names below root
    };
    struct Entry {
        std::string name;
        std::uint8_t attrib;
        std::int64_t size;
        unsigned ftime, fdate;
    };
    struct Search {
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    struct ParsedPath {
        int drive;                       // 0 = A:
        std::vector<std::string> names;  // host names below the drive's root
    };

    // Splits a DOS path into drive and names, resolving "." and ".." and
    // matching each existing name on the host.  With `last_may_be_new` the
    // final name need not exist (it is kept as typed).
    std::optional<ParsedPath> parse(std::string_view dos_path, bool last_may_be_new) const;
    std::filesystem::path host_path(const ParsedPath& p) const;
    void fill(zeb::ffblk* block, const Entry& e, std::uint32_t search_id, std::uint32_t next) const;

    std::array<std::optional<Drive>, kDriveLetters> drives_;
    int current_ = 2;  // C:
    bool start_too_deep_ = false;
    std::optional<ParsedPath> start_dir_;  // the current directory at the start
    std::map<std::uint32_t, Search> searches_;
    std::uint32_t next_search_ = 1;
    struct OpenFile {
        std::FILE* stream;
        std::int64_t position;  // bytes read so far
    };
    std::map<int, OpenFile> handles_;
    ReadFault read_fault_;
    // Sets the DOS error (zeb::doserrno) of a failed call; returns -1.
    static int fail(int dos_error);

    // Files made by create_new: open ones by handle, and every one not yet
    // put in place or removed, by host path, with its exit guard's slot.
    struct Created {
        int fd;
        std::string host;
        bool unnamed = false;  // its fd then lives on in pending_ after close
    };
    struct StreamCookie;
    int free_handle() const;
    std::optional<std::filesystem::path> new_file_place(std::string_view path, int& handle);
    void forget_created(const std::string& host);
    std::map<int, Created> created_;
    std::map<std::string, int> unplaced_;
    // Unnamed files of create_pending, by the host path they will take: the
    // descriptor, open until the file is put in place or discarded.
    std::map<std::string, int> pending_;
    std::map<std::string, int>::iterator find_pending(const std::filesystem::path& host);
    void sync_dirs(const std::filesystem::path& b, const std::filesystem::path& a);
    int replace_pending(const std::string& a, int fd, const std::filesystem::path& b, bool target_exists,
                        unsigned target_mode);
    std::vector<StreamCookie*> streams_;
    HostFiles system_files_;
    HostFiles* files_ = &system_files_;
    ExitGuard* exit_guard_ = nullptr;
};

}  // namespace pc
