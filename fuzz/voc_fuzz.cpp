// libFuzzer target of the VOC loader: every input is written to a file and
// loaded into buffer 1 of a bare machine.  Besides the sanitizers' findings
// it stops on a result the loader does not define, a buffer left in a state
// that does not match its result, a file left open, or far memory not given
// back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "keyboard.h"
#include "memory.h"
#include "pic8259.h"
#include "port_bus.h"
#include "scheduler.h"
#include "dos.h"
#include "machine.h"
#include "voicelib/blaster.h"

#include "open_descriptors.h"

namespace {

[[noreturn]] void fail(const char* what, int result) {
    std::fprintf(stderr, "voc_fuzz: %s (result %d)\n", what, result);
    std::abort();
}

pc::Machine& machine() {
    static std::unique_ptr<pc::Machine> m = [] {
        pc::Config config;
        config.card = false;
        config.mouse = false;
        return std::make_unique<pc::Machine>(config);
    }();
    return *m;
}

// The input file, in a folder of this process's own under $TMPDIR (or
// /tmp), removed with it when the fuzzer ends.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/voc_fuzz_XXXXXX";
        if (!mkdtemp(pattern.data())) fail("cannot make a scratch folder", -1);
        folder_ = pattern;
        file_ = folder_ + "/input.voc";
    }
    ~ScratchFolder() {
        std::remove(file_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& file() const { return file_; }

private:
    std::string folder_, file_;
};

const std::string& input_path() {
    static const ScratchFolder scratch;
    return scratch.file();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    machine();
    const std::string& path = input_path();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        fail("cannot write the input file", -1);
    }

    zeb::VOICEREC& v = zeb::vr[1];
    v = zeb::VOICEREC{};
    v.sampling_code = 131;
    const std::uint32_t free_before = zeb::farcoreleft();
    const int fds_before = open_descriptors();

    const int result = zeb::sb_load_voice_file(path.c_str(), 1);

    if (open_descriptors() != fds_before) fail("the file was left open", result);
    switch (result) {
    case zeb::SB_LOAD_OK:
    case zeb::SB_LOAD_MIXED_RATES:
    case zeb::SB_LOAD_TRUNCATED:
        if (v.far_ptr == nullptr || v.voice_length == 0) fail("a load with samples left the buffer empty", result);
        if (v.huge_ptr != v.far_ptr) fail("huge_ptr differs from far_ptr", result);
        if (v.pack_cont != 0x14) fail("pack_cont is not 14h", result);
        if (zeb::br.tc_register != v.voice_length) fail("tc_register is not the voice length", result);
        // Every sample must be readable (the sanitizers watch the block's end).
        {
            unsigned sum = 0;
            for (std::uint32_t i = 0; i < v.voice_length; i += 4093) sum += v.far_ptr[i];
            sum += v.far_ptr[v.voice_length - 1];
            (void)sum;
        }
        break;
    case zeb::SB_LOAD_OPEN_ERROR:
    case zeb::SB_LOAD_NO_HEADER:
    case zeb::SB_LOAD_NO_MEMORY:
    case zeb::SB_LOAD_COMPRESSED:
    case zeb::SB_LOAD_READ_ERROR:
    case zeb::SB_LOAD_NO_SAMPLES:
        if (v.far_ptr != nullptr || v.huge_ptr != nullptr || v.voice_length != 0)
            fail("a failed load left samples in the buffer", result);
        break;
    default: fail("a result the loader does not define", result);
    }
    if (v.zoom_ptr != nullptr || v.zoom_length != 0) fail("a zoom selection survived the load", result);

    zeb::farfree(v.far_ptr);
    v = zeb::VOICEREC{};
    if (zeb::farcoreleft() != free_before) fail("far memory was not given back", result);
    return 0;
}
