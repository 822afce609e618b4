// ZEB as it is installed: cmake --install into a DESTDIR, the Debian package
// built by the build's "deb" target and unpacked with dpkg-deb -x, each run
// from a copy in another folder (headless, and in a window under a private
// Xvfb, the window module found from the binary's own place), and the
// desktop files checked by the desktop's own validators.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using test_process::Child;
using test_process::have;

struct Shell {
    int status = -1;
    std::string out;  // standard output and error
};

// `command` through sh (started through Child), its output and error
// together, and its status.
Shell sh(const std::string& command) {
    const std::string marker = "\nzeb-install-test-status=";
    const std::string out = test_process::capture("{ " + command + " ; } 2>&1; printf '" + marker.substr(1) + "%d' $?");
    Shell r;
    const std::size_t at = out.rfind(marker.substr(1));
    if (at == std::string::npos) return r;
    r.out = out.substr(0, at);
    r.status = std::atoi(out.c_str() + at + marker.size() - 1);
    return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A VOC file of n samples at 8000 per second.
std::string voc(std::size_t n) {
    std::string v("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26);
    const std::size_t len = n + 2;
    v += '\x01';
    v += static_cast<char>(len & 0xFF);
    v += static_cast<char>(len >> 8 & 0xFF);
    v += static_cast<char>(len >> 16 & 0xFF);
    v += '\x83';
    v += '\x00';
    for (std::size_t i = 0; i < n; ++i) v += static_cast<char>(128 + (i % 64) - 32);
    v += '\0';
    return v;
}

// The files below the prefix, relative to it.
std::set<std::string> files_below(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

const std::set<std::string> kInstalled = {
    "bin/zeb",
    "lib/zeb/zeb-window.so",
    "share/applications/org.velmora.Zeb.desktop",
    "share/metainfo/org.velmora.Zeb.metainfo.xml",
    "share/icons/hicolor/scalable/apps/org.velmora.Zeb.svg",
    "share/icons/hicolor/48x48/apps/org.velmora.Zeb.png",
    "share/icons/hicolor/128x128/apps/org.velmora.Zeb.png",
    "share/icons/hicolor/256x256/apps/org.velmora.Zeb.png",
    "share/man/man1/zeb.1.gz",
    "share/doc/zeb/copyright",
    "share/doc/zeb/changelog.gz",
};

// A PNG's width and height from its header.
std::pair<unsigned, unsigned> png_size(const fs::path& p) {
    const std::string b = read_all(p);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(b[at])) << 24 |
               unsigned(static_cast<unsigned char>(b[at + 1])) << 16 |
               unsigned(static_cast<unsigned char>(b[at + 2])) << 8 | unsigned(static_cast<unsigned char>(b[at + 3]));
    };
    return {word(16), word(20)};
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch::fresh_dir(); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The build installed with prefix /usr under dir_/stage; the prefix's path.
    fs::path install() {
        const fs::path stage = dir_ / "stage";
        const Shell r = sh("DESTDIR=" + quoted(stage) + " cmake --install " + quoted(ZEB_BUILD_DIR) + " --prefix /usr");
        EXPECT_EQ(r.status, 0) << r.out;
        return stage / "usr";
    }

    // Runs `zeb` (an installed copy) on a script with a VOC file, headless or
    // in a window under a private Xvfb; what it printed, and its status.
    Shell run_copy(const fs::path& zeb, bool window, const std::map<std::string, std::string>& more_env = {}) {
        const fs::path voice = dir_ / "voices" / "tone.voc";
        write_all(voice, voc(16000));
        write_all(dir_ / "script.txt", "text 1 390 15 40\ntext 1 405 15 40\n");
        std::map<std::string, std::string> env{{"SDL_AUDIODRIVER", "dummy"}, {"ZEB_WINDOW_MODULE", ""}};
        std::vector<std::string> argv{zeb.string(), "--script", (dir_ / "script.txt").string()};
        Child xvfb;
        if (window) {
            const std::string display = test_process::start_xvfb(xvfb, "1280x1024x24");
            if (display.empty()) return {-1, "Xvfb did not start"};
            env["DISPLAY"] = display;
            env["WAYLAND_DISPLAY"] = "";
            argv.push_back("--window");
#ifdef ZEB_LSAN_SUPPRESSIONS
            const char* asan = std::getenv("ASAN_OPTIONS");
            env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=1:verify_asan_link_order=0";
            env["LSAN_OPTIONS"] = "suppressions=" ZEB_LSAN_SUPPRESSIONS ":print_suppressions=0";
            env["LD_PRELOAD"] = ZEB_KEEP_LOADED;
#endif
        } else {
            env["DISPLAY"] = "";
            env["WAYLAND_DISPLAY"] = "";
        }
        argv.push_back(voice.string());
        for (const auto& [k, v] : more_env) env[k] = v;
        Child zeb_run;
        const fs::path out = dir_ / "zeb.out";
        fs::remove(out);
        if (!zeb_run.start(argv, env, out.string(), out.string(), dir_.string())) return {-1, "cannot start"};
        Shell r;
        r.status = zeb_run.wait_for(std::chrono::seconds(60));
        r.out = read_all(out);
        return r;
    }

    // The copy loaded the file (the panel's name and size), and ended well.
    static void expect_loaded(const Shell& r) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Buffer        : tone.voc"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Voice size    : 16000"), std::string::npos) << r.out;
    }

    fs::path dir_;
};

TEST_F(Installed, TheTreeHoldsEveryFileInItsPlace) {
    const fs::path usr = install();
    EXPECT_EQ(files_below(usr), kInstalled);
    // The command runs; the module is read, not run.
    EXPECT_TRUE((fs::status(usr / "bin/zeb").permissions() & fs::perms::others_exec) != fs::perms::none);
    EXPECT_EQ(fs::status(usr / "lib/zeb/zeb-window.so").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    for (unsigned size : {48u, 128u, 256u}) {
        SCOPED_TRACE(size);
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(png_size(usr / "share/icons/hicolor" / name / "apps/org.velmora.Zeb.png"),
                  std::make_pair(size, size));
    }
    const std::string entry = read_all(usr / "share/applications/org.velmora.Zeb.desktop");
    EXPECT_NE(entry.find("\nExec=zeb %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=audio/x-voc;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCategories=AudioVideo;Audio;AudioVideoEditing;"), std::string::npos) << entry;

    // The desktop's validators and man find nothing to say.
    if (!have("desktop-file-validate") || !have("appstreamcli") || !have("man"))
        GTEST_SKIP() << "desktop-file-utils, appstream or man-db is not installed";
    Shell r = sh("desktop-file-validate " + quoted(usr / "share/applications/org.velmora.Zeb.desktop"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    r = sh("appstreamcli validate --no-net " + quoted(usr / "share/metainfo/org.velmora.Zeb.metainfo.xml"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("E:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("W:"), std::string::npos) << r.out;
    r = sh("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
           quoted(usr / "share/man/man1/zeb.1.gz") + " >/dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "") << "man's warnings";
    r = sh("MANWIDTH=80 man -l " + quoted(usr / "share/man/man1/zeb.1.gz") + " | col -b");
    for (const char* part : {"SYNOPSIS", "OPTIONS", "QUALIFIERS", "SCRIPTS", "FILES", "EXIT STATUS", "EXAMPLES",
                             "--script FILE", "/PORT=n", "zeb speech.voc"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Moved elsewhere (a folder with a space in its name), the tree still runs:
// the window module is found from the binary's own place; without it the
// window cannot open and says where it looked; ZEB_WINDOW_MODULE overrides.
TEST_F(Installed, AnUnpackedCopyRunsFromAnyFolder) {
    const fs::path usr = install();
    const fs::path copy = dir_ / "some where" / "zeb";
    fs::create_directories(copy.parent_path());
    ASSERT_EQ(sh("cp -a " + quoted(usr) + " " + quoted(copy)).status, 0);
    fs::remove_all(dir_ / "stage");

    expect_loaded(run_copy(copy / "bin/zeb", false));
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    expect_loaded(run_copy(copy / "bin/zeb", true));

    // ZEB_WINDOW_MODULE names another module: that one is loaded.
    Shell r = run_copy(copy / "bin/zeb", true, {{"ZEB_WINDOW_MODULE", (dir_ / "none.so").string()}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("cannot load the window host " + (dir_ / "none.so").string()), std::string::npos) << r.out;

    fs::rename(copy / "lib/zeb/zeb-window.so", dir_ / "moved.so");
    r = run_copy(copy / "bin/zeb", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find((copy / "lib/zeb/zeb-window.so").string()), std::string::npos) << r.out;
    expect_loaded(run_copy(copy / "bin/zeb", true, {{"ZEB_WINDOW_MODULE", (dir_ / "moved.so").string()}}));
}

// The build's package: the files above under /usr, Depends from the
// binary's libraries (nothing of X or SDL: a headless user needs none),
// Recommends the window's; unpacked anywhere it runs as the tree does.
TEST_F(Installed, ThePackageHoldsTheTreeAndRunsUnpacked) {
    if (!have("dpkg-deb") || !have("dpkg-shlibdeps") || !have("cpack"))
        GTEST_SKIP() << "dpkg-deb, dpkg-shlibdeps (dpkg-dev) or cpack is not installed";
    // The target also runs lintian, which must find no error.
    Shell r = sh("cmake --build " + quoted(ZEB_BUILD_DIR) + " --target deb");
    ASSERT_EQ(r.status, 0) << r.out;
    const fs::path deb = fs::path(ZEB_BUILD_DIR) / "package" / "zeb_1.0_amd64.deb";
    ASSERT_TRUE(fs::exists(deb)) << r.out;

    const std::string depends = sh("dpkg-deb -f " + quoted(deb) + " Depends").out;
    const std::string recommends = sh("dpkg-deb -f " + quoted(deb) + " Recommends").out;
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libpng16-16"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libsamplerate0"), std::string::npos) << depends;
    for (const char* x : {"sdl", "x11", "libx", "pulse", "asound"})
        EXPECT_EQ(depends.find(x), std::string::npos) << x << " in Depends: " << depends;
    EXPECT_NE(recommends.find("libsdl2-2.0-0"), std::string::npos) << recommends;
    EXPECT_EQ(sh("dpkg-deb -f " + quoted(deb) + " Section").out, "sound\n");

    const fs::path unpacked = dir_ / "unpacked";
    r = sh("dpkg-deb -x " + quoted(deb) + " " + quoted(unpacked));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(files_below(unpacked / "usr"), kInstalled);
    expect_loaded(run_copy(unpacked / "usr/bin/zeb", false));
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    expect_loaded(run_copy(unpacked / "usr/bin/zeb", true));
}

}  // namespace
