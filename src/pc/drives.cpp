// DOS drives and files over the host file system, and the dos.h services
// that reach them.
//
// (The host's <fcntl.h> comes first: dos.h gives O_RDONLY the DOS number.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drives.h"
#include "machine.h"
#include "runtime_context.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <system_error>

#include "exit_guard.h"

namespace fs = std::filesystem;

static_assert(O_RDONLY == 0x0001, "DOS open() flags, not the host's");

namespace pc {

namespace {

constexpr char kSearchMagic[4] = {'Z', 'F', 'F', '1'};
constexpr std::size_t kMaxSearches = 16;  // abandoned searches are dropped oldest first
constexpr int kFirstHandle = 5;           // 0-4 are DOS's standard handles
constexpr int kLastHandle = 254;
// DOS keeps a drive's current directory in 64 bytes after "X:\": 63
// characters at most.  chdir refuses anything deeper, as DOS does.
constexpr std::size_t kMaxCurrentDir = 63;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A host name that a DOS path names as it stands: it holds no control
// character, no colon (a drive) and no wildcard (a backslash cannot come
// through a DOS path at all).  Other names are not listed and not matched in
// another case; only their exact spelling reaches them (the directory ZEB
// was started in, say, which it returns to at the end).
bool dos_can_name(std::string_view name) {
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == ':' || c == '*' || c == '?' || c == '\\') return false;
    }
    return !name.empty();
}

// A new name DOS can hold: none of the characters DOS refuses in a name.
bool dos_can_create(std::string_view name) {
    if (!dos_can_name(name) || name == "." || name == "..") return false;
    for (char c : name)
        if (std::strchr("\"+,/;<=>[]|", c) != nullptr) return false;
    return true;
}

// A name without the blanks and dots that end it, as DOS reads it.
std::string_view dos_trimmed(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
    return name;
}

// A directory this process can both list and search (enter, and reach the
// files in): what DOS needs of a directory to use it.
bool host_dir_usable(const fs::path& p) { return ::access(p.c_str(), R_OK | X_OK) == 0; }

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A full disk, or a full quota, which is the same to the user.
void note_disk_full() {
    if (errno == EDQUOT) errno = ENOSPC;
}

// DOS wildcard match of one part (name or extension): '*' takes any rest,
// '?' any one character, or nothing once the name has ended (DOS pads names
// with blanks, so "A?" matches "A").
bool match_part(std::string_view pat, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star_p = p++;
            star_n = n;
        } else if (p < pat.size() && (pat[p] == '?' || lower(pat[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
    return p == pat.size();
}

std::pair<std::string_view, std::string_view> split_ext(std::string_view s) {
    if (s == "." || s == "..") return {s, {}};
    auto dot = s.rfind('.');
    if (dot == std::string_view::npos) return {s, {}};
    return {s.substr(0, dot), s.substr(dot + 1)};
}

std::string join(const std::vector<std::string>& names, char sep) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += sep;
        out += names[i];
    }
    return out;
}

// DOS packed date and time of a host file's modification time (local time).
void dos_time(const fs::path& p, unsigned& ftime, unsigned& fdate) {
    ftime = 0;
    fdate = (1 << 5) | 1;  // 1-Jan-1980
    std::error_code ec;
    auto wt = fs::last_write_time(p, ec);
    if (ec) return;
    auto sys = std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(wt - fs::file_time_type::clock::now());
    std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return;
    int year = std::min(tm.tm_year - 80, 127);
    fdate = static_cast<unsigned>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    ftime = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The host entries of a directory, sorted (case-insensitively, then by
// bytes) so that every run lists them in the same order.
// `denied` (when given) is set when the directory cannot be read.
std::vector<fs::directory_entry> list_dir(const fs::path& dir, bool* denied = nullptr) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (denied) *denied = ec == std::errc::permission_denied;
    if (ec) return out;
    for (auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(*it);
    }
    auto key = [](const fs::directory_entry& e) {
        std::string n = e.path().filename().string();
        std::string l = n;
        std::transform(l.begin(), l.end(), l.begin(), lower);
        return std::make_pair(l, n);
    };
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return out;
}

bool host_is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool host_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

fs::path normal_dir(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path c = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : c;
}

}  // namespace

// A stream over a created handle: the program writes with fprintf and
// fwrite, and fclose closes the handle.
struct DosDrives::StreamCookie {
    DosDrives* drives;
    int handle;

    static ssize_t write(void* cookie, const char* buf, std::size_t size) {
        auto* c = static_cast<StreamCookie*>(cookie);
        if (!c->drives) {
            errno = EBADF;
            return 0;
        }
        int n = c->drives->write(c->handle, buf, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
        return n < 0 ? 0 : n;  // 0: the stream's error, errno saying why
    }
    static int close(void* cookie) {
        auto* c = static_cast<StreamCookie*>(cookie);
        int r = 0;
        if (c->drives) {
            r = c->drives->close(c->handle);
            auto& list = c->drives->streams_;
            list.erase(std::remove(list.begin(), list.end(), c), list.end());
        }
        delete c;
        return r == 0 ? 0 : EOF;
    }
};

DosDrives::DosDrives(const Config& config)
    : DosDrives(config, [&config] {
          if (!config.start_dir.empty()) return fs::path(config.start_dir);
          std::error_code ec;
          fs::path cwd = fs::current_path(ec);
          return ec ? fs::path("/") : cwd;
      }()) {}

DosDrives::DosDrives(const Config& config, const fs::path& host_cwd) {
    drives_[2] = Drive{"/", {}};
    for (const auto& [letter, dir] : config.mounts) {
        int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
        if (d < 0 || d >= kDriveLetters) continue;
        drives_[d] = Drive{normal_dir(dir), {}};
    }

    // The current drive is the one whose directory holds the host's working
    // directory most closely; its current directory is the rest of that path.
    fs::path cwd = normal_dir(host_cwd);
    int best = -1;
    std::vector<std::string> best_names;
    std::size_t best_depth = 0;
    for (int d = 0; d < kDriveLetters; ++d) {
        if (!drives_[d]) continue;
        fs::path rel = cwd.lexically_relative(drives_[d]->root);
        if (rel.empty() || *rel.begin() == "..") continue;
        std::vector<std::string> names;
        for (const auto& part : rel)
            if (part != ".") names.push_back(part.string());
        std::size_t depth = std::distance(drives_[d]->root.begin(), drives_[d]->root.end());
        if (best < 0 || depth > best_depth) {
            best = d;
            best_depth = depth;
            best_names = std::move(names);
        }
    }
    if (best >= 0) {
        current_ = best;
        if (join(best_names, '\\').size() <= kMaxCurrentDir)
            drives_[best]->cwd = std::move(best_names);
        else
            start_too_deep_ = true;
        start_dir_ = ParsedPath{best, drives_[best]->cwd};
    } else {
        current_ = 2;
        if (!drives_[2])
            for (int d = 0; d < kDriveLetters; ++d)
                if (drives_[d]) {
                    current_ = d;
                    break;
                }
    }
}

DosDrives::~DosDrives() {
    for (auto& [handle, file] : handles_) std::fclose(file.stream);
    for (auto& [handle, file] : created_)
        if (!file.unnamed) files_->close(file.fd);
    for (auto& [host, fd] : pending_) files_->close(fd);  // an unnamed file vanishes with it
    if (exit_guard_)
        for (auto& [host, slot] : unplaced_) exit_guard_->forget(slot);
    for (StreamCookie* c : streams_) c->drives = nullptr;
}

// ------------------------------------------------------------------ drives

bool DosDrives::drive_exists(int drive) const {
    return drive >= 0 && drive < kDriveLetters && drives_[drive].has_value();
}

int DosDrives::getdisk() const { return current_; }

int DosDrives::setdisk(int drive) {
    if (drive_exists(drive)) current_ = drive;
    return kDriveLetters;
}

std::vector<std::string> DosDrives::current_dir(int drive) const {
    return drive_exists(drive) ? drives_[drive]->cwd : std::vector<std::string>{};
}

fs::path DosDrives::host_root(int drive) const { return drive_exists(drive) ? drives_[drive]->root : fs::path{}; }

int DosDrives::getcurdir(int drive, char* directory) const {
    int d = drive == 0 ? current_ : drive - 1;
    if (!drive_exists(d) || !directory) return -1;
    std::string s = join(drives_[d]->cwd, '\\');
    std::memcpy(directory, s.c_str(), s.size() + 1);
    return 0;
}

int DosDrives::chdir(std::string_view path) {
    if (path.empty()) return fail(zeb::DOS_PATH_NOT_FOUND);
    auto p = parse(path, false);
    if (!p || !host_is_dir(host_path(*p))) return fail(zeb::DOS_PATH_NOT_FOUND);
    if (join(p->names, '\\').size() > kMaxCurrentDir) return fail(zeb::DOS_PATH_NOT_FOUND);
    // A directory that cannot be listed or searched is refused: the current
    // directory stays where it was.  The one ZEB was started in is always
    // taken back (the program returns there at its end).
    const bool start_dir = start_dir_ && start_dir_->drive == p->drive && start_dir_->names == p->names;
    if (!start_dir && !host_dir_usable(host_path(*p))) return fail(zeb::DOS_ACCESS_DENIED);
    drives_[p->drive]->cwd = std::move(p->names);
    return 0;
}

// ------------------------------------------------------------------ paths

std::optional<DosDrives::ParsedPath> DosDrives::parse(std::string_view dos_path, bool last_may_be_new) const {
    ParsedPath out{current_, {}};
    if (dos_path.size() >= 2 && dos_path[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
        out.drive = std::toupper(static_cast<unsigned char>(dos_path[0])) - 'A';
        dos_path.remove_prefix(2);
    }
    if (!drive_exists(out.drive)) return std::nullopt;
    if (!dos_path.empty() && is_separator(dos_path.front()))
        dos_path.remove_prefix(1);
    else
        out.names = drives_[out.drive]->cwd;

    std::vector<std::string_view> parts;
    while (!dos_path.empty()) {
        auto sep = std::find_if(dos_path.begin(), dos_path.end(), is_separator);
        std::size_t len = static_cast<std::size_t>(sep - dos_path.begin());
        if (len) parts.push_back(dos_path.substr(0, len));
        dos_path.remove_prefix(std::min(dos_path.size(), len + 1));
    }

    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            if (out.names.empty()) return std::nullopt;  // never above the drive's root
            out.names.pop_back();
            continue;
        }
        fs::path dir = host_path(out);
        std::string exact(part);
        if (host_exists(dir / exact)) {
            out.names.push_back(exact);
            continue;
        }
        // DOS drops the blanks and dots that end a name ("A.VOC  " and
        // "A.VOC." are A.VOC); a name that is nothing else names nothing.
        part = dos_trimmed(part);
        if (part.empty()) return std::nullopt;
        exact.assign(part);
        if (host_exists(dir / exact)) {
            out.names.push_back(exact);
            continue;
        }
        std::optional<std::string> found;
        for (const auto& e : list_dir(dir)) {
            std::string n = e.path().filename().string();
            if (iequal(n, part) && dos_can_name(n)) {
                found = n;
                break;
            }
        }
        if (found)
            out.names.push_back(*found);
        else if (last_may_be_new && i + 1 == parts.size() && dos_can_create(part))
            out.names.push_back(exact);
        else
            return std::nullopt;
    }
    return out;
}

fs::path DosDrives::host_path(const ParsedPath& p) const {
    fs::path out = drives_[p.drive]->root;
    for (const auto& n : p.names) out /= n;
    return out;
}

std::optional<fs::path> DosDrives::resolve_existing(std::string_view dos_path) const {
    if (dos_path.empty()) return std::nullopt;
    auto p = parse(dos_path, false);
    if (!p) return std::nullopt;
    fs::path hp = host_path(*p);
    if (!host_exists(hp)) return std::nullopt;
    return hp;
}

std::optional<fs::path> DosDrives::resolve_for_create(std::string_view dos_path) const {
    if (dos_path.empty() || is_separator(dos_path.back())) return std::nullopt;
    auto p = parse(dos_path, true);
    if (!p || p->names.empty()) return std::nullopt;
    fs::path hp = host_path(*p);
    if (!host_is_dir(hp.parent_path())) return std::nullopt;
    return hp;
}

// ------------------------------------------------------------------ searches

bool DosDrives::match_pattern(std::string_view pattern, std::string_view name) {
    auto [pb, pe] = split_ext(pattern);
    auto [nb, ne] = split_ext(name);
    return match_part(pb, nb) && match_part(pe, ne);
}

void DosDrives::fill(zeb::ffblk* block, const Entry& e, std::uint32_t search_id, std::uint32_t next) const {
    std::memset(block->ff_reserved, 0, sizeof block->ff_reserved);
    // The search in the block: its mark, its number, its next entry.
    std::memcpy(block->ff_reserved, kSearchMagic, sizeof kSearchMagic);
    std::memcpy(block->ff_reserved + sizeof kSearchMagic, &search_id, sizeof search_id);
    std::memcpy(block->ff_reserved + sizeof kSearchMagic + sizeof search_id, &next, sizeof next);
    block->ff_attrib = static_cast<char>(e.attrib);
    block->ff_ftime = e.ftime;
    block->ff_fdate = e.fdate;
    block->ff_fsize = static_cast<long>(e.size);
    std::size_t n = std::min(e.name.size(), sizeof block->ff_name - 1);
    std::memcpy(block->ff_name, e.name.data(), n);
    block->ff_name[n] = '\0';
}

int DosDrives::findfirst(std::string_view pattern, zeb::ffblk* block, int attrib) {
    if (!block) return -1;
    // Split "X:DIR\NAME.EXT" into the directory and the name pattern.
    std::size_t cut = 0;
    if (pattern.size() >= 2 && pattern[1] == ':') cut = 2;
    for (std::size_t i = cut; i < pattern.size(); ++i)
        if (is_separator(pattern[i])) cut = i + 1;
    std::string_view dir_part = pattern.substr(0, cut);
    std::string_view name_pat = pattern.substr(cut);
    if (name_pat.empty()) return -1;

    std::string dir_str(dir_part);
    if (dir_str.empty())
        dir_str.assign(1, '.');
    else if (dir_str.size() == 2 && dir_str[1] == ':')
        dir_str += '.';
    auto where = parse(dir_str, false);
    if (!where) return fail(zeb::DOS_PATH_NOT_FOUND);
    fs::path dir = host_path(*where);
    if (!host_is_dir(dir)) return fail(zeb::DOS_PATH_NOT_FOUND);

    // A directory that can be listed but not searched would show its names
    // without their kinds or sizes: it is denied as one that cannot be read.
    if (!host_dir_usable(dir) && errno == EACCES) return fail(zeb::DOS_ACCESS_DENIED);
    bool denied = false;
    std::vector<fs::directory_entry> listed = list_dir(dir, &denied);
    if (denied) return fail(zeb::DOS_ACCESS_DENIED);

    Search s;
    bool dirs = (attrib & zeb::FA_DIREC) != 0;
    if (dirs && !where->names.empty()) {
        for (const char* dot : {".", ".."}) {
            if (!match_pattern(name_pat, dot)) continue;
            Entry e{dot, zeb::FA_DIREC, 0, 0, 0};
            dos_time(dir, e.ftime, e.fdate);
            s.entries.push_back(std::move(e));
        }
    }
    for (const auto& de : listed) {
        std::string name = de.path().filename().string();
        if (!dos_can_name(name) || !match_pattern(name_pat, name)) continue;
        std::error_code ec;
        bool d = de.is_directory(ec);
        if (ec) continue;
        if (d && !dirs) continue;
        Entry e{name, static_cast<std::uint8_t>(d ? zeb::FA_DIREC : zeb::FA_ARCH), 0, 0, 0};
        if (!d) {
            auto size = de.file_size(ec);
            if (ec) continue;  // a dangling link or a file that has gone
            e.size = static_cast<std::int64_t>(std::min<std::uintmax_t>(size, LONG_MAX));
        }
        dos_time(de.path(), e.ftime, e.fdate);
        s.entries.push_back(std::move(e));
    }
    if (s.entries.empty()) return fail(zeb::DOS_NO_MORE_FILES);
    // A name without wildcards finds the one entry it names, as it opens:
    // the exact spelling, else the first of the same name in another case.
    if (!has_wildcard(name_pat)) {
        auto exact =
            std::find_if(s.entries.begin(), s.entries.end(), [&](const Entry& e) { return e.name == name_pat; });
        Entry one = exact != s.entries.end() ? *exact : s.entries.front();
        s.entries.assign(1, std::move(one));
    }

    if (s.entries.size() > 1) {
        const std::uint32_t id = next_search_++;
        if (next_search_ == 0) next_search_ = 1;
        s.next = 1;
        searches_[id] = std::move(s);
        while (searches_.size() > kMaxSearches) searches_.erase(searches_.begin());
        fill(block, searches_[id].entries[0], id, 1);
    } else {
        fill(block, s.entries[0], 0, 1);
    }
    return 0;
}

int DosDrives::findnext(zeb::ffblk* block) {
    if (!block || std::memcmp(block->ff_reserved, kSearchMagic, sizeof kSearchMagic) != 0) return -1;
    std::uint32_t id, next;
    std::memcpy(&id, block->ff_reserved + sizeof kSearchMagic, sizeof id);
    std::memcpy(&next, block->ff_reserved + sizeof kSearchMagic + sizeof id, sizeof next);
    auto it = searches_.find(id);
    if (id == 0 || it == searches_.end()) return -1;
    Search& s = it->second;
    if (next >= s.entries.size()) {
        searches_.erase(it);
        return -1;
    }
    Entry e = s.entries[next];
    fill(block, e, id, next + 1);
    if (next + 1 >= s.entries.size()) searches_.erase(it);
    return 0;
}

// ------------------------------------------------------------------ files

int DosDrives::open(std::string_view path, int access) {
    // Reading is all the program does through handles; other modes are refused.
    if ((access & 0x0007) != O_RDONLY) return fail(zeb::DOS_ACCESS_DENIED);
    auto hp = resolve_existing(path);
    if (!hp) return fail(zeb::DOS_FILE_NOT_FOUND);
    int handle = free_handle();
    if (handle < 0) return fail(zeb::DOS_TOO_MANY_OPEN_FILES);
    // Only a regular file is ever read.  A FIFO, a device or a socket is
    // refused before it is opened; one put in the file's place since (the
    // list was read some time ago) is opened without waiting (O_NONBLOCK: a
    // FIFO without a writer would block the open for ever) and refused on
    // what the descriptor itself is, before anything is read.
    struct stat st {};
    if (::stat(hp->c_str(), &st) != 0) return fail(zeb::DOS_FILE_NOT_FOUND);
    if (!S_ISREG(st.st_mode)) return fail(zeb::DOS_ACCESS_DENIED);
    // Host read-only access is mode 0 (dos.h's O_RDONLY is the DOS number).
    const int fd = ::open(hp->c_str(), O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) return fail(errno == EACCES ? zeb::DOS_ACCESS_DENIED : zeb::DOS_FILE_NOT_FOUND);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(zeb::DOS_ACCESS_DENIED);
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return fail(zeb::DOS_TOO_MANY_OPEN_FILES);
    }
    handles_[handle] = OpenFile{f, 0};
    return handle;
}

int DosDrives::read(int handle, void* buf, unsigned nbytes) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || (!buf && nbytes)) return fail(zeb::DOS_INVALID_HANDLE);
    OpenFile& file = it->second;
    std::size_t want = std::min<std::size_t>(nbytes, INT_MAX);
    // An injected fault: the read that reaches its byte fails, or ends with it.
    const std::int64_t at = read_fault_.at;
    if (read_fault_.kind != ReadFault::None && want > 0 && at >= file.position &&
        at < file.position + static_cast<std::int64_t>(want)) {
        if (read_fault_.kind == ReadFault::Error) return fail(zeb::DOS_READ_FAULT);
        if (read_fault_.kind == ReadFault::ErrorOnce) {
            read_fault_.kind = ReadFault::None;
            return fail(zeb::DOS_READ_FAULT);
        }
        want = static_cast<std::size_t>(at - file.position) + 1;
    }
    std::size_t got = std::fread(buf, 1, want, file.stream);
    file.position += static_cast<std::int64_t>(got);
    if (got == 0 && std::ferror(file.stream)) {
        std::clearerr(file.stream);
        return fail(zeb::DOS_READ_FAULT);
    }
    return static_cast<int>(got);
}

long DosDrives::filelength(int handle) const {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return fail(zeb::DOS_INVALID_HANDLE);
    struct stat st {};
    if (::fstat(fileno(it->second.stream), &st) != 0) return fail(zeb::DOS_READ_FAULT);
    return static_cast<long>(std::min<std::int64_t>(st.st_size, LONG_MAX));
}

int DosDrives::fail(int dos_error) {
    zeb::doserrno = dos_error;
    return -1;
}

int DosDrives::close(int handle) {
    if (auto c = created_.find(handle); c != created_.end()) {
        if (c->second.unnamed) {  // kept open until put in place or discarded
            created_.erase(c);
            return 0;
        }
        int r = files_->close(c->second.fd);
        created_.erase(c);
        return r == 0 ? 0 : -1;
    }
    auto it = handles_.find(handle);
    if (it == handles_.end()) return -1;
    int r = std::fclose(it->second.stream);
    handles_.erase(it);
    return r == 0 ? 0 : -1;
}

std::FILE* DosDrives::fopen(std::string_view path, const char* mode) {
    if (!mode || !*mode) return nullptr;
    std::optional<fs::path> hp = mode[0] == 'r' ? resolve_existing(path) : resolve_for_create(path);
    if (!hp || host_is_dir(*hp)) return nullptr;
    return std::fopen(hp->c_str(), mode);
}

int DosDrives::rename(std::string_view oldpath, std::string_view newpath) {
    if (oldpath.empty() || newpath.empty()) return -1;
    auto from = parse(oldpath, false);
    auto to = parse(newpath, true);
    if (!from || !to || to->names.empty()) return -1;
    if (from->drive != to->drive) return -1;  // DOS renames within one drive only
    // The new name is the one typed, even where it only changes the case.
    std::size_t cut = newpath.size() >= 2 && newpath[1] == ':' ? 2 : 0;
    for (std::size_t i = cut; i < newpath.size(); ++i)
        if (is_separator(newpath[i])) cut = i + 1;
    std::string typed(dos_trimmed(newpath.substr(cut)));
    if (typed.empty() || typed == "." || typed == "..") return -1;
    fs::path a = host_path(*from);
    fs::path matched = host_path(*to);
    to->names.back() = typed;
    fs::path b = host_path(*to);
    if (!host_exists(a) || !host_is_dir(b.parent_path())) return -1;
    // Any other file of that name, in any case, is refused: DOS never
    // overwrites on a rename.
    std::error_code ec;
    for (const fs::path& target : {matched, b})
        if (host_exists(target) && !fs::equivalent(a, target, ec)) return -1;
    ExitGuardHeld held(exit_guard_);
    if (files_->rename(a.c_str(), b.c_str()) != 0) return -1;
    forget_created(a.string());  // a created file that has a name of its own now
    return 0;
}

int DosDrives::unlink(std::string_view path) {
    if (auto p = parse(path, true); p && !p->names.empty()) {
        auto pend = find_pending(host_path(*p));
        if (pend != pending_.end()) {
            for (auto it = created_.begin(); it != created_.end(); ++it)
                if (it->second.unnamed && it->second.fd == pend->second) {
                    created_.erase(it);
                    break;
                }
            files_->close(pend->second);
            pending_.erase(pend);
            return 0;
        }
    }
    auto hp = resolve_existing(path);
    if (!hp || host_is_dir(*hp)) return -1;
    ExitGuardHeld held(exit_guard_);
    if (files_->unlink(hp->c_str()) != 0) return -1;
    forget_created(hp->string());
    return 0;
}

// ------------------------------------------------------------------ creating and replacing

int DosDrives::free_handle() const {
    for (int handle = kFirstHandle; handle <= kLastHandle; ++handle)
        if (!handles_.count(handle) && !created_.count(handle)) return handle;
    return -1;
}

void DosDrives::forget_created(const std::string& host) {
    auto it = unplaced_.find(host);
    if (it == unplaced_.end()) return;
    if (exit_guard_) exit_guard_->forget(it->second);
    unplaced_.erase(it);
}

// Where a new file of `path` goes on the host, and the handle it will have:
// nothing (errno set) when the path leads nowhere, names something there or
// a file being made, or no handle is free.
std::optional<fs::path> DosDrives::new_file_place(std::string_view path, int& handle) {
    auto hp = resolve_for_create(path);
    if (!hp) {
        errno = ENOENT;
        return std::nullopt;
    }
    if (host_exists(*hp) || host_is_dir(*hp) || find_pending(*hp) != pending_.end()) {
        errno = EEXIST;
        return std::nullopt;
    }
    handle = free_handle();
    if (handle < 0) {
        errno = EMFILE;
        return std::nullopt;
    }
    return hp;
}

int DosDrives::create_new(std::string_view path, int attrib) {
    (void)attrib;  // DOS attributes have no host counterpart worth keeping
    int handle = -1;
    auto hp = new_file_place(path, handle);
    if (!hp) return -1;
    // Made and noted as one step, so that a second quit signal either finds
    // nothing or finds it noted.
    ExitGuardHeld held(exit_guard_);
    int fd = files_->create_new(hp->c_str());
    if (fd < 0) {
        note_disk_full();
        return -1;
    }
    created_[handle] = Created{fd, hp->string()};
    unplaced_[hp->string()] = exit_guard_ ? exit_guard_->remove_on_exit(hp->c_str()) : -1;
    return handle;
}

// The pending file that a host path names: the same directory, the same
// name in any case (as a name on the host would be matched).
std::map<std::string, int>::iterator DosDrives::find_pending(const fs::path& host) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        const fs::path p(it->first);
        if (p.parent_path() == host.parent_path() && iequal(p.filename().string(), host.filename().string())) return it;
    }
    return pending_.end();
}

int DosDrives::create_pending(std::string_view path) {
    int handle = -1;
    auto hp = new_file_place(path, handle);
    if (!hp) return -1;
    int fd = files_->create_unnamed(hp->parent_path().c_str());
    if (fd < 0) {
        if (errno == EOPNOTSUPP) return create_new(path, 0);  // a named file, removed on a second signal
        note_disk_full();
        return -1;
    }
    created_[handle] = Created{fd, hp->string(), true};
    pending_[hp->string()] = fd;
    return handle;
}

int DosDrives::replace_pending(const std::string& a, int fd, const fs::path& b, bool target_exists,
                               unsigned target_mode) {
    if (target_exists) files_->fchmod(fd, target_mode & 0777);
    if (files_->fsync(fd) != 0) {
        note_disk_full();
        return -1;
    }
    {
        // The name, only now: the one the temporary was made for while it is
        // free, else one beside it; it lasts until the rename, and a second
        // quit signal in between removes it.
        ExitGuardHeld held(exit_guard_);
        std::string named;
        for (int i = 0; i < 100 && named.empty(); ++i) {
            const std::string candidate = i == 0 ? a : a + "." + std::to_string(i);
            if (files_->link_unnamed(fd, candidate.c_str()) == 0)
                named = candidate;
            else if (errno != EEXIST) {
                note_disk_full();
                return -1;
            }
        }
        if (named.empty()) {
            errno = EEXIST;
            return -1;
        }
        const int slot = exit_guard_ ? exit_guard_->remove_on_exit(named.c_str()) : -1;
        if (files_->rename(named.c_str(), b.c_str()) != 0) {
            const int e = errno;
            files_->unlink(named.c_str());
            if (exit_guard_) exit_guard_->forget(slot);
            errno = e;
            note_disk_full();
            return -1;
        }
        if (exit_guard_) exit_guard_->forget(slot);
    }
    files_->close(fd);
    pending_.erase(a);
    return 0;
}

int DosDrives::write(int handle, const void* buf, unsigned nbytes) {
    auto it = created_.find(handle);
    if (it == created_.end() || (!buf && nbytes)) {
        errno = EBADF;
        return -1;
    }
    const auto* p = static_cast<const char*>(buf);
    std::size_t left = std::min<std::size_t>(nbytes, INT_MAX);
    const std::size_t total = left;
    while (left > 0) {
        long n = files_->write(it->second.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            note_disk_full();
            return -1;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return static_cast<int>(total);
}

std::FILE* DosDrives::fdopen(int handle, const char* mode) {
    if (!mode || (mode[0] != 'w' && mode[0] != 'a') || !created_.count(handle)) {
        errno = EINVAL;
        return nullptr;
    }
    auto* cookie = new StreamCookie{this, handle};
    cookie_io_functions_t io{};
    io.write = &StreamCookie::write;
    io.close = &StreamCookie::close;
    std::FILE* f = fopencookie(cookie, "w", io);
    if (!f) {
        delete cookie;
        return nullptr;
    }
    streams_.push_back(cookie);
    return f;
}

int DosDrives::get_attributes(std::string_view path, unsigned* attrib) const {
    if (path.empty() || !attrib) return 3;
    auto p = parse(path, true);
    if (!p) return 3;
    fs::path hp = host_path(*p);
    if (!p->names.empty() && !host_is_dir(hp.parent_path())) return 3;
    struct stat st {};
    if (::stat(hp.c_str(), &st) != 0) {
        if (::lstat(hp.c_str(), &st) != 0) return 2;
        *attrib = zeb::FA_ARCH;  // a link to nothing: a name all the same
        return 0;
    }
    if (S_ISDIR(st.st_mode))
        *attrib = zeb::FA_DIREC;
    else if (S_ISREG(st.st_mode))
        *attrib = zeb::FA_ARCH | (::access(hp.c_str(), W_OK) == 0 ? 0 : zeb::FA_RDONLY);
    else
        *attrib = zeb::FA_SYSTEM | zeb::FA_RDONLY;  // a device, a pipe: nothing to replace
    return 0;
}

int DosDrives::replace(std::string_view newpath, std::string_view target) {
    auto from = parse(newpath, true);
    auto to = parse(target, true);
    if (!from || !to || from->names.empty() || to->names.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (from->drive != to->drive) {
        errno = EXDEV;
        return -1;
    }
    const fs::path a = host_path(*from);
    const fs::path b = host_path(*to);
    const auto pend = find_pending(a);
    const bool pending = pend != pending_.end();
    struct stat sa {
    }, sb{};
    if ((!pending && (::lstat(a.c_str(), &sa) != 0 || !S_ISREG(sa.st_mode))) || !host_is_dir(b.parent_path())) {
        errno = ENOENT;
        return -1;
    }
    const bool target_exists = ::stat(b.c_str(), &sb) == 0;
    if (target_exists) {
        if (S_ISDIR(sb.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (!S_ISREG(sb.st_mode) || ::access(b.c_str(), W_OK) != 0) {
            errno = EACCES;
            return -1;
        }
    }
    const bool same_file = !pending && target_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

    if (pending) {
        if (replace_pending(pend->first, pend->second, b, target_exists, sb.st_mode) != 0) return -1;
        sync_dirs(b, a);
        return 0;
    }
    // The new file's data reaches the disk before its name does.
    int fd = files_->open_to_sync(a.c_str(), false);
    if (fd < 0) return -1;
    if (target_exists && !same_file) files_->fchmod(fd, sb.st_mode & 0777);
    if (files_->fsync(fd) != 0) {
        int e = errno;
        files_->close(fd);
        errno = e;
        note_disk_full();
        return -1;
    }
    files_->close(fd);

    if (!same_file) {
        ExitGuardHeld held(exit_guard_);
        if (files_->rename(a.c_str(), b.c_str()) != 0) {
            note_disk_full();
            return -1;
        }
        forget_created(a.string());
    }
    sync_dirs(b, a);
    return 0;
}

// After a replace the directory entries reach the disk too.  The file is in
// place by now whatever this says, so a failure here changes nothing for the
// caller.
void DosDrives::sync_dirs(const fs::path& b, const fs::path& a) {
    std::vector<fs::path> dirs{b.parent_path()};
    if (a.parent_path() != b.parent_path()) dirs.push_back(a.parent_path());
    for (const fs::path& dir : dirs) {
        int dfd = files_->open_to_sync(dir.c_str(), true);
        if (dfd < 0) continue;
        files_->fsync(dfd);
        files_->close(dfd);
    }
}

}  // namespace pc

// ------------------------------------------------------------------ dos.h services

namespace zeb {

namespace {
pc::DosDrives& drives() { return pc::RuntimeContext::instance().machine().drives(); }
}  // namespace

int getdisk() { return drives().getdisk(); }
int setdisk(int drive) { return drives().setdisk(drive); }
int getcurdir(int drive, char* directory) { return drives().getcurdir(drive, directory); }
int chdir(const char* path) { return path ? drives().chdir(path) : -1; }
int doserrno = 0;

int findfirst(const char* pattern, ffblk* block, int attrib) {
    return pattern ? drives().findfirst(pattern, block, attrib) : -1;
}
int findnext(ffblk* block) { return drives().findnext(block); }
int open(const char* path, int access) { return path ? drives().open(path, access) : -1; }
int read(int handle, void* buf, unsigned nbytes) { return drives().read(handle, buf, nbytes); }
int close(int handle) { return drives().close(handle); }
long filelength(int handle) { return drives().filelength(handle); }
std::FILE* fopen(const char* path, const char* mode) { return path ? drives().fopen(path, mode) : nullptr; }
int rename(const char* oldpath, const char* newpath) {
    return oldpath && newpath ? drives().rename(oldpath, newpath) : -1;
}
int unlink(const char* path) { return path ? drives().unlink(path) : -1; }
int creatnew(const char* path, int attrib) {
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    return drives().create_new(path, attrib);
}
int creatnew_pending(const char* path) {
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    return drives().create_pending(path);
}
int write(int handle, const void* buf, unsigned nbytes) { return drives().write(handle, buf, nbytes); }
std::FILE* fdopen(int handle, const char* mode) { return drives().fdopen(handle, mode); }
int _dos_getfileattr(const char* path, unsigned* attrib) {
    int error = path ? drives().get_attributes(path, attrib) : 3;
    if (error != 0) errno = ENOENT;
    return error;
}
int replace_file(const char* newpath, const char* target) {
    if (!newpath || !target) {
        errno = ENOENT;
        return -1;
    }
    return drives().replace(newpath, target);
}

}  // namespace zeb
