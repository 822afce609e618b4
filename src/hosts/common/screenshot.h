// Screen shots: the machine's frame as drawn (no mouse pointer) in a PNG
// file of palette indices with the adapter's palette.
#pragma once

#include <string>

#include "host.h"

namespace pc {

// False when the machine has no screen or the file cannot be written.
bool write_screenshot(const Frame& frame, const std::string& path);

}  // namespace pc
