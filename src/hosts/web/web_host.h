// The web host: the machine runs on a worker thread of the page in real
// time; the screen goes to the page's canvas, the page's pointer and keys
// come to the machine, and the sound goes through the page's Web Audio (an
// AudioWorklet each way).  It sees the machine only through host.h.
#pragma once

#include <memory>

#include "host.h"

namespace pc {

// Called on the machine's thread; the page must be the one that loaded the
// program (its script answers the host's calls).
std::unique_ptr<Host> make_web_host(MachinePort& machine);

}  // namespace pc
