// A neutral service of the run-time: the title the program gives its work
// ("ZEB - SPEECH.VOC"), which the host shows where it can (a window's title).
// A program that never sets one gets the host's own.
#pragma once

namespace zeb {

void set_title(const char* title);

}  // namespace zeb
