// File / Save never loses a file, end to end, in real folders: the
// temporary never takes a name that is there, the typed name denotes one
// file, names DOS cannot hold are refused, a full disk says so, and a save
// killed or told to quit at any point leaves the target old or new, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "edit_e2e.h"
#include "folder_snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace edit_e2e;
using e2e::RunResult;
using e2e::TempDir;

using folder_snapshot::Folder;
using folder_snapshot::snapshot;

void make(const TempDir& dir, const Folder& folder) {
    for (const auto& [name, content] : folder) {
        const fs::path p = fs::path(dir.path()) / name;
        fs::create_directories(p.parent_path());
        if (content == "<dir>")
            fs::create_directories(p);
        else if (content.rfind("-> ", 0) == 0)
            fs::create_symlink(content.substr(3), p);
        else
            write_file(p.string(), content);
    }
}

const std::string kOpenError = "ERROR: Error opening output file";
const std::string kDiskFull = "ERROR: Not enough disk space, file not saved";

// What Save writes from an empty buffer.
std::string empty_voc() { return voc({}, 131); }

// The first n temporary names, taken by files of the user's.
Folder temporaries(int n) {
    Folder f;
    for (int i = 0; i < n; ++i) {
        char name[32];
        if (i == 0)
            std::snprintf(name, sizeof name, "ZEBSAVE.$$$");
        else
            std::snprintf(name, sizeof name, "ZEBSAV%02d.$$$", i);
        f[name] = "taken " + std::to_string(i);
    }
    return f;
}

struct FolderCase {
    const char* what;
    Folder before;
    const char* typed;
    Folder after;
};

void run_folder_cases(const std::vector<FolderCase>& cases) {
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make(dir, c.before);
        ASSERT_EQ(snapshot(dir.path()), c.before);
        RunResult r = run_in(dir, std::string(kWelcome) + save_as(c.typed));
        expect_clean_end(r);
        EXPECT_EQ(snapshot(dir.path()), c.after);
    }
}

TEST(SaveSafety, TheTemporaryNeverTakesANameThatIsThere) {
    const std::string e = empty_voc();
    run_folder_cases({
        {"a file of the user's named as the temporary",
         {{"ZEBSAVE.$$$", "mine"}},
         "OUT.VOC",
         {{"ZEBSAVE.$$$", "mine"}, {"OUT.VOC", e}}},
        {"the same in lower case", {{"zebsave.$$$", "mine"}}, "OUT.VOC", {{"zebsave.$$$", "mine"}, {"OUT.VOC", e}}},
        {"a folder of that name",
         {{"ZEBSAVE.$$$", "<dir>"}, {"ZEBSAVE.$$$/keep", "kept"}},
         "OUT.VOC",
         {{"ZEBSAVE.$$$", "<dir>"}, {"ZEBSAVE.$$$/keep", "kept"}, {"OUT.VOC", e}}},
        {"temporaries stranded earlier",
         {{"ZEBSAVE.$$$", "part"}, {"ZEBSAV01.$$$", "part 2"}},
         "OUT.VOC",
         {{"ZEBSAVE.$$$", "part"}, {"ZEBSAV01.$$$", "part 2"}, {"OUT.VOC", e}}},
        {"a link to nothing", {{"ZEBSAVE.$$$", "-> gone"}}, "OUT.VOC", {{"ZEBSAVE.$$$", "-> gone"}, {"OUT.VOC", e}}},
        {"saving under the temporary's own name", {}, "ZEBSAVE.$$$", {{"ZEBSAVE.$$$", e}}},
        {"saving over the user's file of that name",
         {{"ZEBSAVE.$$$", "mine"}, {"ZEBSAV01.$$$", "x"}},
         "zebsave.$$$",
         {{"ZEBSAVE.$$$", e}, {"ZEBSAV01.$$$", "x"}}},
        {"a new name that is the temporary's in another case", {}, "zebsave.$$$", {{"zebsave.$$$", e}}},
        {"every temporary name but the last taken", temporaries(99), "OUT.VOC",
         [&] {
             Folder f = temporaries(99);
             f["OUT.VOC"] = e;
             return f;
         }()},
    });
}

// With all 100 temporary names taken (ZEBSAVE.$$$, ZEBSAV01.$$$ to
// ZEBSAV99.$$$) no save can begin: the message, the prompt again, nothing
// touched.  A target that is no file to replace (a FIFO) is refused the same
// way, at the prompt.
TEST(SaveSafety, NoFreeTemporaryOrATargetThatIsNoFileIsRefusedAtThePrompt) {
    {
        TempDir dir;
        const std::string all_taken = "ERROR: All temporary names (ZEBSAV*.$$$) are in use, file not saved";
        const Folder before = temporaries(100);
        make(dir, before);
        RunResult r =
            run_in(dir, std::string(kWelcome) + save_as("OUT.VOC") + read_message(all_taken) + kOk + "key ESC\n");
        expect_clean_end(r);
        EXPECT_EQ(texts(r), std::vector<std::string>{all_taken});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
    {
        TempDir dir;
        make(dir, {{"IN.VOC", voc(noise(100))}});
        ASSERT_EQ(mkfifo(dir.file("PIPE.VOC").c_str(), 0644), 0);
        const Folder before = snapshot(dir.path());
        RunResult r = run_in(dir, std::string(kWelcome) + load_only("IN.VOC") + save_as("pipe.voc") +
                                      read_message(kOpenError) + kOk + "key ESC\n");
        expect_clean_end(r);
        EXPECT_EQ(texts(r), std::vector<std::string>{kOpenError});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A read-only file is refused at the prompt and kept; the name asked again
// takes the voice.  Root may write any file, so the run is made as an
// unprivileged user (checked first: that user can run zeb and cannot write
// the file).
TEST(SaveSafety, AReadOnlyTargetIsRefusedAtThePromptAndKept) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string voice = voc(noise(1000, 9), 166);
    write_file(dir.file("IN.VOC"), voice);
    write_file(dir.file("OUT.VOC"), "read only");
    ASSERT_EQ(chmod(dir.file("OUT.VOC").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.file("IN.VOC").c_str(), 0644), 0);
    e2e::RunOptions o;
    if (geteuid() == 0) {
        std::string setpriv;
        for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"})
            if (setpriv.empty() && access(p, X_OK) == 0) setpriv = p;
        if (setpriv.empty()) GTEST_SKIP() << "running as root without setpriv";
        o.wrapper = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        const std::string as_nobody = setpriv + " --reuid=65534 --regid=65534 --clear-groups -- ";
        if (test_process::shell(as_nobody + "test -x " ZEB_BINARY) != 0)
            GTEST_SKIP() << "the unprivileged user cannot run " ZEB_BINARY;
        if (test_process::shell(as_nobody + "test -w " + dir.file("OUT.VOC")) == 0)
            GTEST_SKIP() << "the unprivileged user can write " << dir.file("OUT.VOC");
    } else if (access(dir.file("OUT.VOC").c_str(), W_OK) == 0) {
        GTEST_SKIP() << "mode 0444 does not keep this user from writing";
    }
    // The script on standard input: the unprivileged user cannot read the
    // test's own folders.
    o.use_script = false;
    o.args = {"--script", "-", "--mount", "C=" + dir.path()};
    o.cwd = dir.path();
    o.stdin_text = std::string(kWelcome) + load_only("IN.VOC") + save_as("out.voc") + read_message(kOpenError) + kOk +
                   entry("NEW.VOC");
    RunResult r = e2e::run_zeb(o);
    expect_clean_end(r);
    EXPECT_EQ(texts(r), std::vector<std::string>{kOpenError});
    EXPECT_EQ(snapshot(dir.path()), (Folder{{"IN.VOC", voice}, {"OUT.VOC", "read only"}, {"NEW.VOC", voice}}));
}

TEST(SaveSafety, TheTypedNameDenotesOneFile) {
    const std::string e = empty_voc();
    run_folder_cases({
        {"the exact spelling of two",
         {{"A.VOC", "upper"}, {"a.voc", "lower"}},
         "a.voc",
         {{"A.VOC", "upper"}, {"a.voc", e}}},
        {"the other spelling", {{"A.VOC", "upper"}, {"a.voc", "lower"}}, "A.VOC", {{"A.VOC", e}, {"a.voc", "lower"}}},
        {"one file in another case keeps its name",
         {{"A.VOC", "upper"}, {"B.VOC", "b"}},
         "a.voc",
         {{"A.VOC", e}, {"B.VOC", "b"}}},
        {"a new name as typed", {{"A.VOC", "upper"}}, "New.Voc", {{"A.VOC", "upper"}, {"New.Voc", e}}},
        {"a name with its drive", {{"A.VOC", "upper"}}, "C:a.voc", {{"A.VOC", e}}},
        {"a name with its folder",
         {{"SUB", "<dir>"}, {"SUB/A.VOC", "sub"}},
         "SUB\\a.voc",
         {{"SUB", "<dir>"}, {"SUB/A.VOC", e}}},
    });
}

// A typed name DOS cannot hold is refused as a name that cannot be opened:
// the message, the prompt again, and nothing created.
TEST(SaveSafety, NamesDosCannotHoldAreRefused) {
    const char* names[] = {"A*B.VOC", "A?.VOC",  "AB:C.VOC", "A;B.VOC", "A<B.VOC",
                           "A>B.VOC", "A|B.VOC", "A\"B.VOC", "A+B.VOC", "A=B.VOC"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const Folder before{{"IN.VOC", voc(noise(100))}, {"A.VOC", "a"}, {"AB.VOC", "ab"}};
        make(dir, before);
        RunResult r = run_in(dir, std::string(kWelcome) + save_as(name) + read_message(kOpenError) + kOk + "key ESC\n");
        expect_clean_end(r);
        EXPECT_EQ(texts(r), std::vector<std::string>{kOpenError});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// DOS drops the blanks and dots that end a name: the file saved is the one
// the Load list then shows, new or old.  A name with nothing else is
// refused as one that cannot be opened.
TEST(SaveSafety, NamesDosWouldTrimAreSavedUnderTheTrimmedName) {
    const std::string e = empty_voc();
    run_folder_cases({
        {"trailing blanks", {}, "A.VOC   ", {{"A.VOC", e}}},
        {"a trailing dot", {{"B.VOC", "old"}}, "B.VOC.", {{"B.VOC", e}}},
        {"both, over another case", {{"c.voc", "old"}}, "C.VOC. .", {{"c.voc", e}}},
    });
    for (const char* name : {"...", ". .", "   "}) {
        SCOPED_TRACE(std::string("[") + name + "]");
        TempDir dir;
        const Folder before{{"A.VOC", "a"}};
        make(dir, before);
        RunResult r = run_in(dir, std::string(kWelcome) + save_as(name) + read_message(kOpenError) + kOk + "key ESC\n");
        expect_clean_end(r);
        EXPECT_EQ(texts(r), std::vector<std::string>{kOpenError});
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// Every temporary name taken (by the user's files of that pattern): the
// message says so, and none of them is touched.
TEST(SaveSafety, EveryTemporaryNameTakenIsSaidAndNothingIsTouched) {
    const std::string message = "ERROR: All temporary names (ZEBSAV*.$$$) are in use, file not saved";
    TempDir dir;
    Folder before{{"OUT.VOC", "old"}, {"ZEBSAVE.$$$", "mine"}};
    for (int i = 1; i <= 99; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "ZEBSAV%02d.$$$", i);
        before[name] = "mine " + std::to_string(i);
    }
    make(dir, before);
    RunResult r = run_in(dir, std::string(kWelcome) + save_as("OUT.VOC") + read_message(message) + kOk + "key ESC\n");
    expect_clean_end(r);
    EXPECT_EQ(texts(r), std::vector<std::string>{message});
    EXPECT_EQ(snapshot(dir.path()), before);
    // One name free again, the last: the save is made.
    fs::remove(dir.file("ZEBSAV99.$$$"));
    before.erase("ZEBSAV99.$$$");
    r = run_in(dir, std::string(kWelcome) + save_as("OUT.VOC"));
    expect_clean_end(r);
    before["OUT.VOC"] = empty_voc();
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A host file named like a DOS path is not listed: the list holds TRICK.VOC
// alone (and "..\"), and choosing it loads TRICK.VOC.
TEST(SaveSafety, HostNamesADosPathReadsOtherwiseAreNotListed) {
    TempDir dir;
    const Folder before{
        {"c:trick.voc", voc(noise(500))}, {"TRICK.VOC", voc(noise(100))}, {"back\\slash.voc", voc(noise(300))}};
    make(dir, before);
    RunResult r = run_in(dir, std::string(kWelcome) + load_only("TRICK.VOC") + read_panel_name() + read_panel_size());
    expect_clean_end(r);
    ASSERT_EQ(texts(r).size(), 2u);
    EXPECT_EQ(panel_value(texts(r)[0]), "TRICK.VOC");
    EXPECT_EQ(panel_value(texts(r)[1]), "100");
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A folder that is its own small file system (tmpfs), in a mount namespace
// of this test process alone; empty path when this machine does not allow it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        if (unshare(CLONE_NEWNS) != 0) return;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return;
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(SaveSafety, AFullDiskSaysSoAndKeepsTheOldFile) {
    const std::string in = voc(noise(300000, 5));
    struct Case {
        const char* what;
        Folder before;
    } cases[] = {
        {"replacing a file", {{"IN.VOC", in}, {"OUT.VOC", std::string(500000, 'o')}}},
        {"a new file", {{"IN.VOC", in}, {"FILL", std::string(500000, 'f')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallDisk disk("1m");
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        make(disk.dir(), c.before);
        ASSERT_EQ(snapshot(disk.dir().path()), c.before);
        RunResult r = run_in(disk.dir(), std::string(kWelcome) + load_only("IN.VOC") + save_as("OUT.VOC") +
                                             read_message(kDiskFull) + kOk);
        expect_clean_end(r);
        EXPECT_EQ(texts(r), std::vector<std::string>{kDiskFull});
        EXPECT_EQ(snapshot(disk.dir().path()), c.before);
    }
}

// ---- a large save, stopped at a point of its way, then killed or told to quit

constexpr std::size_t kBigSamples = 16000000;
constexpr const char* kTemp = "ZEBSAVE.$$$";

// A run of zeb on a script in `dir` whose process the test stops and
// signals; once the run has ended, its signals are refused and reach nothing.
class ZebRun {
public:
    ZebRun(const TempDir& dir, const std::string& script, const std::vector<std::string>& args) {
        script_path_ = scratch_.file("script.txt");
        out_path_ = scratch_.file("out.txt");
        write_file(script_path_, script);
        test_process::Spec spec;
        spec.argv = {ZEB_BINARY, "--script", script_path_};
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        spec.out = test_process::Stream::to_file(out_path_);
        spec.cwd = dir.path();
        EXPECT_TRUE(child_.start(spec)) << "fork failed";
    }
    ~ZebRun() {
        child_.signal(SIGKILL);
        child_.wait();
    }
    bool signal(int sig) { return child_.signal(sig); }
    // The process's id while it is ours (else -1), only to look at
    // its open files in /proc.
    pid_t pid() const { return child_.pid(); }
    // Waits until a SIGSTOP has taken hold (or the run has ended).
    void wait_stopped() { child_.wait_stopped(); }
    // True (and the status kept) once the process has ended.
    bool ended() { return !child_.running(); }
    int wait() { return child_.wait(); }
    std::string out() const { return e2e::read_file(out_path_); }

private:
    TempDir scratch_;
    std::string script_path_, out_path_;
    test_process::Child child_;
};

// A run that has ended before the test signals it (as when the program
// fails early) takes no signal, and nothing else is reached.
TEST(ZebRunSignals, ARunThatHasEndedTakesNoSignal) {
    test_process::Child sentinel;
    ASSERT_TRUE(sentinel.start({"sleep", "60"}));
    TempDir dir;
    ZebRun run(dir, "", {});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!run.ended() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run.ended());
    for (const int sig : {SIGSTOP, SIGKILL, SIGCONT, SIGTERM, SIGHUP, SIGINT}) EXPECT_FALSE(run.signal(sig)) << sig;
    EXPECT_TRUE(WIFEXITED(run.wait()));
    EXPECT_EQ(sentinel.wait_for(std::chrono::milliseconds(300)), -2) << "a signal reached the sentinel";
}

long size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The size of the save's temporary in `dir`: the named one, or the unnamed
// file the process `pid` holds open there (its link reads "DIR/#... (deleted)").
long temp_size(pid_t pid, const std::string& dir) {
    const long named = size_of(dir + "/" + kTemp);
    if (named >= 0 || pid <= 0) return named;
    std::error_code ec;
    const std::string prefix = fs::canonical(dir, ec).string() + "/#";
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind(prefix, 0) == 0) return size_of(e.path().string());
    }
    return -1;
}

// The points of the save at which the process is stopped: the temporary
// has this many bytes (or more), or has gone with the target new.
struct Point {
    const char* what;
    long temp_bytes;  // -1: the temporary has gone and the target is the new file's size
};

struct Stopped {
    bool reached = false;  // the point (or a later one) was seen before the run ended
    bool writing = false;  // stopped while the temporary was not yet whole
};

class BigSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        new_file_ = new std::string(voc(noise(kBigSamples, 11)));
        old_file_ = new std::string(voc(noise(1000000, 12)));
    }
    static void TearDownTestSuite() {
        delete new_file_;
        delete old_file_;
    }
    const std::string& new_file() const { return *new_file_; }
    const std::string& old_file() const { return *old_file_; }

    // Starts the save of BIG.VOC over OUT.VOC; a long wait follows it, and a
    // line of text after the wait shows that the script ran to its end.
    void start() {
        dir_ = std::make_unique<TempDir>();
        write_file(dir_->file("BIG.VOC"), new_file());
        write_file(dir_->file("OUT.VOC"), old_file());
        run_ = std::make_unique<ZebRun>(
            *dir_,
            std::string(kWelcome) + load_only("BIG.VOC") + save_as("OUT.VOC") + "wait 100000000\n" + read_panel_name(),
            std::vector<std::string>{"--memory", "16384"});
    }

    // Waits for the point, stops the process there and checks the target
    // while it is stopped.
    Stopped stop_at(const Point& p) {
        Stopped s;
        const std::string temp = dir_->file(kTemp), target = dir_->file("OUT.VOC");
        const long whole = static_cast<long>(new_file().size());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool held = true;
        while (std::chrono::steady_clock::now() < end && !run_->ended()) {
            // The typed name holds a file at every instant.
            if (held && size_of(target) < 0) {
                held = false;
                ADD_FAILURE() << "no file under the typed name for a moment";
            }
            // At the point, or past it already (the new file in place).
            const long t = temp_size(run_->pid(), dir_->path());
            const bool placed = t < 0 && size_of(target) == whole;
            if (!placed && (p.temp_bytes < 0 || t < p.temp_bytes)) continue;
            if (!run_->signal(SIGSTOP)) break;  // it has ended already
            s.reached = true;
            // Let the stop take hold before looking.
            run_->wait_stopped();
            const long stopped_at = temp_size(run_->pid(), dir_->path());
            s.writing = stopped_at >= 0 && stopped_at < whole;
            const std::string now = e2e::read_file(target);
            EXPECT_TRUE(now == old_file() || now == new_file())
                << p.what << ": the target holds " << now.size() << " bytes, neither file";
            break;
        }
        return s;
    }

    // What the folder may hold at the end: BIG.VOC as it was, the target old
    // or new, and (only after SIGKILL) the temporary, a beginning of the new file.
    void expect_folder(bool temp_may_stay, const char* what) {
        Folder f = snapshot(dir_->path());
        ASSERT_EQ(f.count("BIG.VOC"), 1u);
        EXPECT_TRUE(f["BIG.VOC"] == new_file()) << what;
        ASSERT_EQ(f.count("OUT.VOC"), 1u) << what;
        EXPECT_TRUE(f["OUT.VOC"] == old_file() || f["OUT.VOC"] == new_file()) << what;
        if (temp_may_stay && f.count(kTemp)) {
            EXPECT_EQ(new_file().compare(0, f[kTemp].size(), f[kTemp]), 0) << what;
            f.erase(kTemp);
        }
        f.erase("BIG.VOC");
        f.erase("OUT.VOC");
        EXPECT_TRUE(f.empty()) << what << ": " << (f.empty() ? "" : f.begin()->first);
    }

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<ZebRun> run_;
    static std::string* new_file_;
    static std::string* old_file_;
};
std::string* BigSave::new_file_ = nullptr;
std::string* BigSave::old_file_ = nullptr;

const Point kPoints[] = {
    {"just created", 0},
    {"a quarter written", 4000000},
    {"three quarters written", 12000000},
    {"written whole, being put in place", 16000033},
    {"put in place", -1},
};

// A SIGKILL leaves no temporary behind at any point (the data goes to a file
// without a name until it is put in place), and the next save in the folder
// is made under the first temporary name as ever.
TEST_F(BigSave, KilledAtAnyPointTheTargetIsOldOrNewAndWhole) {
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.what);
        start();
        Stopped s = stop_at(p);
        EXPECT_TRUE(s.reached);
        if (p.temp_bytes >= 0 && p.temp_bytes < 16000033) {
            EXPECT_TRUE(s.writing) << "the unnamed temporary was seen while it was written";
        }
        run_->signal(SIGKILL);
        run_->signal(SIGCONT);
        run_->wait();
        if (s.writing) {
            EXPECT_TRUE(e2e::read_file(dir_->file("OUT.VOC")) == old_file());
        }
        expect_folder(false, p.what);

        const Folder before = snapshot(dir_->path());
        RunResult next = run_in(*dir_, std::string(kWelcome) + save_as("NEXT.VOC"));
        expect_clean_end(next);
        Folder after = snapshot(dir_->path());
        EXPECT_TRUE(after["NEXT.VOC"] == empty_voc()) << p.what;
        after.erase("NEXT.VOC");
        EXPECT_TRUE(after == before) << p.what;
    }
}

// One quit signal: the save runs to its end, no temporary stays, and the run
// ends as after Quit (status 0, the banner) without finishing its script.
TEST_F(BigSave, AQuitSignalLetsTheSaveFinishThenEndsAsQuit) {
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP};
    int i = 0;
    for (const Point& p : kPoints) {
        const int sig = signals[i++];
        SCOPED_TRACE(std::string(p.what) + ", signal " + std::to_string(sig));
        start();
        Stopped s = stop_at(p);
        run_->signal(sig);
        run_->signal(SIGCONT);
        const int status = run_->wait();
        if (!s.reached) continue;  // the run had ended already: nothing to tell
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string out = run_->out();
        EXPECT_NE(out.find("ZEB (Velmora / Voice) 1.0A"), std::string::npos) << out;
        EXPECT_EQ(out.find("BIG.VOC"), std::string::npos) << "the script ran on to its end: " << out;
        EXPECT_TRUE(e2e::read_file(dir_->file("OUT.VOC")) == new_file());
        expect_folder(false, p.what);
    }
}

// A second quit signal ends the process at once; a save that was still being
// written is abandoned with its temporary removed and the old file kept.
TEST_F(BigSave, ASecondQuitSignalAbandonsTheSaveAndRemovesItsTemporary) {
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.what);
        start();
        Stopped s = stop_at(p);
        run_->signal(SIGHUP);
        run_->signal(SIGTERM);
        run_->signal(SIGCONT);
        const int status = run_->wait();
        if (!s.reached) continue;
        EXPECT_TRUE(WIFSIGNALED(status));
        if (s.writing) {
            EXPECT_TRUE(e2e::read_file(dir_->file("OUT.VOC")) == old_file());
        }
        expect_folder(false, p.what);
    }
}

}  // namespace
