// What the web host asks of the page's script (on the page's main thread,
// without waiting for it).
#pragma once

namespace pc::web {

// The sound devices in use went up or down by `delta` (the page runs its
// AudioContext while any is in use, once the user has touched the page).
void page_audio_use(int delta);
// The page asks the browser for the microphone (once; the answer arrives in
// Shared::mic_state).
void page_ask_microphone();
// The page lets go of the microphone (and waits for that): Shared::mic_state
// is kMicNotAsked again when this returns.
void page_release_microphone();
// The page's title.
void page_title(const char* title);
// A line for the page's message area (what went wrong, in the user's words).
void page_say(const char* line);

}  // namespace pc::web
