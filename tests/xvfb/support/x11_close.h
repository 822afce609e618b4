// Asking an X window to close, as a window manager does.
#pragma once

#include <string>

namespace xvfb_test {

// Sends WM_DELETE_WINDOW to `window` on `display`; false when libX11 cannot
// be loaded or the display opened.
bool request_close(const std::string& display, unsigned long window);

}  // namespace xvfb_test
