// Kept in its own file: Xlib's macros (None, Bool, Status...) clash with
// GoogleTest's names.  libX11 is loaded at run time, so the tests need no
// link flags of their own.
#include "x11_close.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace xvfb_test {

bool request_close(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern && send && flush && close_display) {
        if (Display* d = open_display(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            sent = send(d, window, False, NoEventMask, &event) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return sent;
}

}  // namespace xvfb_test
