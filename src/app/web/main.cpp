// ZEB in a web page: the machine the page's defaults describe (drive C: is
// the page's own folder, kept in the browser's storage), the web host, and
// the program.  It runs on a worker thread; the page's script sets up the
// folder before it starts and learns of the end through the runtime's exit.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "quit_request.h"
#include "web/web_host.h"
#include "web/web_shared.h"
#include "zeb/zeb.h"

int main(int argc, char** argv) {
    // Drive C: is the page's folder (the page has mounted and filled it),
    // and the program starts in its root.
    if (::chdir("/c") != 0) std::fprintf(stderr, "zeb: the page's folder /c is missing\n");
    pc::Config config;
    config.mounts.emplace_back('C', "/c");
    std::unique_ptr<pc::Machine> machine;
    try {
        machine = pc::build_pc(config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zeb: cannot build the machine: %s\n", e.what());
        return 2;
    }
    // The AudioContext's rate: the page made its context before the start.
    const int rate = MAIN_THREAD_EM_ASM_INT({ return Module.zebAudioRate | 0; });
    pc::web::shared().audio_rate.store(rate > 0 ? static_cast<unsigned>(rate) : 0u);
    // How long a recording waits for the microphone's question (the page's
    // choice; 0: its default).
    const int mic_wait = MAIN_THREAD_EM_ASM_INT({ return Module.zebMicrophoneWaitMs | 0; });
    if (mic_wait > 0) pc::web::shared().mic_wait_ms.store(static_cast<unsigned>(mic_wait));

    std::unique_ptr<pc::Host> host = pc::make_web_host(machine->port());
    machine->set_host(host.get());
    machine->set_realtime(host->realtime());

    std::vector<std::string> program_args(argv, argv + argc);
    if (program_args.empty()) program_args.emplace_back("zeb");
    std::vector<char*> program_argv;
    for (auto& a : program_args) program_argv.push_back(a.data());
    program_argv.push_back(nullptr);

    int status = 0;
    try {
        status = zeb::main(static_cast<int>(program_args.size()), program_argv.data());
    } catch (const pc::ProgramExit& e) {
        status = e.status;
    } catch (const zeb::QuitRequest&) {
        status = 0;
    }
    std::fflush(stdout);
    machine->set_host(nullptr);
    host.reset();
    machine.reset();
    std::fflush(stderr);
    return status;
}
