// A headless run starts like a small command-line tool: it loads neither
// SDL nor the window module; the window host comes from its module only
// when a window is wanted, and a missing module is a clear error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "child_process.h"
#include "support/run_zeb.h"

namespace {

// The shared objects mapped into process `pid`.
std::string mapped_objects(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(in), {}};
}

// A headless run, caught while it is still reading its script from a pipe
// (the script is read whole before the program starts): by then every
// library the binary needs is mapped.
TEST(Startup, AHeadlessRunMapsNoSdlAndNoWindowModule) {
    test_process::Child run;
    test_process::Spec spec;
    spec.argv = {ZEB_BINARY, "--script", "-"};
    spec.in = test_process::Stream::piped();
    ASSERT_TRUE(run.start(spec));
    std::string maps;
    for (int i = 0; i < 200 && maps.find("libstdc++") == std::string::npos && run.pid() > 0; ++i) {
        usleep(10000);
        maps = mapped_objects(run.pid());
    }
    EXPECT_NE(maps.find("libstdc++"), std::string::npos) << "the run started";
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("zeb-window.so"), std::string::npos);
    EXPECT_EQ(maps.find("libX11"), std::string::npos);
    run.close_in();  // an empty script: the run ends as after Quit
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Startup, AMissingWindowModuleIsNamedAndTheRunFails) {
    e2e::RunOptions options;
    options.use_script = false;
    options.env = {{"ZEB_WINDOW_MODULE", "/nonexistent/zeb-window.so"}, {"SDL_AUDIODRIVER", "dummy"}};
    const e2e::RunResult r = e2e::run_zeb(options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("zeb: cannot load the window host /nonexistent/zeb-window.so"), std::string::npos) << r.err;
}

}  // namespace
