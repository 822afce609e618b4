#include "web/page_calls.h"

#include <emscripten/emscripten.h>

namespace pc::web {

void page_audio_use(int delta) {
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            if (Module.zebAudioUse) Module.zebAudioUse($0);
        },
        delta);
}

void page_ask_microphone() {
    MAIN_THREAD_ASYNC_EM_ASM({
        if (Module.zebAskMicrophone) Module.zebAskMicrophone();
    });
}

void page_release_microphone() {
    MAIN_THREAD_EM_ASM({
        if (Module.zebReleaseMicrophone) Module.zebReleaseMicrophone();
    });
}

// These two wait for the page (the text must live until it has read it).
void page_title(const char* title) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.zebTitle) Module.zebTitle(UTF8ToString($0));
        },
        title);
}

void page_say(const char* line) {
    MAIN_THREAD_EM_ASM(
        {
            if (Module.zebSay) Module.zebSay(UTF8ToString($0));
        },
        line);
}

}  // namespace pc::web
