// The window host: the machine runs in real time; the screen appears in an
// SDL2 window once the program enters graphics mode; the window's mouse and
// keyboard drive the mouse driver and the BIOS keyboard buffer.
//
// While the program waits for input it calls idle() in a loop; each call
// sleeps until a window event arrives or a short time has passed (while
// sound plays: until the sound device has next pulled, every 20 ms, or 5 ms
// without a device; 50 ms otherwise), so ZEB sleeps almost all the time it
// waits.
//
// Presenting costs little: a frame is shown only when it differs from the
// one shown before (the program often redraws a pixel with the colour it
// had), at most 60 times a second, and only its changed rectangles are
// converted, scaled and sent to the window.  The picture goes straight to
// the window's own surface (X11 shared memory), not through a GPU renderer:
// with one small rectangle changing at a time, nothing is cheaper.
//
// Without a display (no X server, no Wayland), open_display() fails; the
// program then reports the graphics error in the terminal and waits for a
// key, which idle() reads from standard input (a terminal gives each key as
// it is pressed, not a line at a time).  At the end of that input it types
// Enter, so the wait ends at once.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "common/keys.h"
#include "host.h"
#include "sdl/sdl_audio.h"
#include "sdl/window_host.h"
#include "common/window_view.h"

namespace pc {

namespace {

constexpr int kSoundWaitMs = 5;
// The longest wait for the sound device's next pull (it pulls every 20 ms).
constexpr int kPacedWaitMs = 25;
// About the longest a frame takes to draw and present.
constexpr nanoseconds kDrawTime = 5 * kMillisecond;
constexpr int kQuietWaitMs = 50;
constexpr nanoseconds kFramePeriod = kMillisecond * 1000 / 60;

// The size to show a frame at (at least a pixel).
ScreenSize screen_of(const Frame& frame) { return {std::max(frame.width, 1), std::max(frame.height, 1)}; }

bool push_named(MachinePort& machine, const char* name) {
    std::uint8_t ascii = 0, scan = 0;
    if (!key_from_name(name, ascii, scan)) return false;
    machine.key(ascii, scan);
    return true;
}

// The name of the BIOS key for an SDL key that has no text of its own.
const char* key_name(SDL_Keycode key, Uint16 mod) {
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "ENTER";
    case SDLK_ESCAPE: return "ESC";
    case SDLK_BACKSPACE: return "BACKSPACE";
    case SDLK_TAB: return "TAB";
    case SDLK_UP: return "UP";
    case SDLK_DOWN: return "DOWN";
    case SDLK_LEFT: return "LEFT";
    case SDLK_RIGHT: return "RIGHT";
    case SDLK_HOME: return "HOME";
    case SDLK_END: return "END";
    case SDLK_PAGEUP: return "PGUP";
    case SDLK_PAGEDOWN: return "PGDN";
    case SDLK_INSERT: return "INS";
    case SDLK_DELETE: return "DEL";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: break;
    }
    // The keypad's cursor keys while Num Lock is off (with it on they type digits).
    if (mod & KMOD_NUM) return nullptr;
    switch (key) {
    case SDLK_KP_8: return "UP";
    case SDLK_KP_2: return "DOWN";
    case SDLK_KP_4: return "LEFT";
    case SDLK_KP_6: return "RIGHT";
    case SDLK_KP_7: return "HOME";
    case SDLK_KP_1: return "END";
    case SDLK_KP_9: return "PGUP";
    case SDLK_KP_3: return "PGDN";
    case SDLK_KP_0: return "INS";
    case SDLK_KP_PERIOD: return "DEL";
    default: return nullptr;
    }
}

// Whether a window manager looks after the window (places it, honours its
// minimum size, makes it full screen).  On X11 one announces itself on the
// root window; elsewhere (Wayland) the compositor always does.
bool window_manager_present(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &items, &after, &data);
    const bool present = status == Success && data != nullptr && items == 1;
    if (data) XFree(data);
    return present;
}

class SdlHost final : public Host {
public:
    SdlHost(MachinePort& machine, WindowOptions options) : machine_(machine), options_(std::move(options)) {
        // Ctrl+C and the other quit signals are the zeb command's (see
        // WindowOptions::quit_signals), also once SDL starts its subsystems.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }

    ~SdlHost() override {
        close_display();
        restore_terminal();
    }

    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    bool realtime() const override { return true; }

    bool open_display() override {
        if (window_) return true;
        if (no_display_) return false;
        if (!create_window()) {
            std::fprintf(stderr, "zeb: cannot open a window: %s\n", SDL_GetError());
            destroy_window();
            no_display_ = true;
            // The program now reports the failure and waits for a key at the
            // terminal: keys come one at a time from before its report.
            terminal_keys_one_at_a_time();
            return false;
        }
        return true;
    }

    void close_display() override { destroy_window(); }

    AudioSink* audio_sink() override { return &audio_out_; }
    CaptureSource* capture_source() override { return &audio_in_; }

    void idle() override {
        if (window_) {
            // While sound plays on a running device, the device's pulls set
            // the pace: the machine renders right after each (every 20 ms)
            // instead of every few milliseconds.
            const bool paced =
                x11_ && machine_.next_run() != kNever && audio_out_.running() && audio_out_.pulled_fd() >= 0;
            const int wait = std::min(paced ? kPacedWaitMs : wait_ms(), frame_wait_ms());
            // The card's interrupt due sooner than the wait (whole
            // milliseconds) ends: events now, then a sleep to just that
            // time, so the next block follows without a hold.
            const bool irq_known = machine_.next_interrupt() != kNever;
            const nanoseconds irq = machine_.next_interrupt() - machine_.now();
            if (irq_known && irq < wait * kMillisecond) {
                pump_window(0);
                if (irq > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(irq));
            } else {
                pump_window(wait, paced);
            }
            update_title();
            // Drawing takes a few milliseconds: not while the card's
            // interrupt is that close (the next idle call draws).
            if (!irq_known || machine_.next_interrupt() - machine_.now() > kDrawTime) present_if_changed();
        } else if (no_display_) {
            read_terminal(wait_ms());
        } else {
            SDL_Delay(static_cast<Uint32>(wait_ms()));
        }
        if (quit_sent_) return;  // the program is shutting down: let it finish
        bool quit = (options_.quit_signals && options_.quit_signals->quit_signalled()) || window_closed_;
        if (!quit && options_.script_turn) quit = !options_.script_turn();
        if (quit) {
            quit_sent_ = true;
            machine_.request_quit();
        }
    }

private:
    // How long one idle call may wait for an event.  While sound plays, at
    // most kSoundWaitMs and less when a device event is due sooner, so the
    // card keeps its pace; otherwise kQuietWaitMs: input wakes the wait at
    // once anyway, and the program does nothing else while it waits.
    int wait_ms() const {
        const nanoseconds next = machine_.next_run();
        if (next == kNever) return kQuietWaitMs;
        const nanoseconds due = next - machine_.now();
        if (due >= kSoundWaitMs * kMillisecond) return kSoundWaitMs;
        return due < kMillisecond ? 1 : static_cast<int>(due / kMillisecond);
    }

    // A change held back by the frame rate is shown as soon as it may be.
    int frame_wait_ms() const {
        if (!present_pending_) return kQuietWaitMs;
        const nanoseconds left = last_present_ + kFramePeriod - machine_.now();
        return left <= 0 ? 0 : static_cast<int>((left + kMillisecond - 1) / kMillisecond);
    }

    bool create_window() {
        // No display to connect to: said in one line, without the noise of
        // every video driver SDL would try.
        if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
            SDL_SetError("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
            return false;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        video_ = true;
        // When no real display answers, SDL falls back to drivers that show
        // nothing; unless the user asked for one by name, that is no display.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
            !(wanted && SDL_strcasecmp(wanted, driver) == 0)) {
            SDL_SetError("no display (only the \"%s\" video driver is available)", driver);
            return false;
        }
        screen_ = screen_of(machine_.frame());
        SDL_Rect desk{0, 0, screen_.w, screen_.h};
        if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
        const int scale = initial_scale(screen_, desk.w, desk.h);
        // The window's surface straight to the display (X11: shared memory),
        // not through an OpenGL texture of the whole window per frame.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        window_ = SDL_CreateWindow("ZEB", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screen_.w * scale,
                                   screen_.h * scale, SDL_WINDOW_RESIZABLE);
        if (!window_) return false;
        // Smaller than the screen, its text is unreadable.
        SDL_SetWindowMinimumSize(window_, screen_.w, screen_.h);
        title_.clear();
        update_title();
        if (!prepare_surface()) return false;
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        x11_ = SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.display : nullptr;
        window_closed_ = false;
        dirty_ = true;
        last_present_ = machine_.now() - kFramePeriod;
        present_if_changed();
        return true;
    }

    void destroy_window() {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = nullptr;
        if (window_) {
            SDL_StopTextInput();
            SDL_DestroyWindow(window_);
        }
        window_ = nullptr;
        x11_ = nullptr;
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }

    // The machine's title ("ZEB - SPEECH.VOC").
    void update_title() {
        std::string title = machine_.title();
        if (title.empty()) title = "ZEB";
        if (title == title_) return;
        title_ = title;
        SDL_SetWindowTitle(window_, title_.c_str());
    }

    // ---- window events

    // Events of the window, waiting at most `timeout_ms` for the first.  On
    // X11 the wait is one poll of the display's connection: SDL is asked
    // only when something has arrived (its own wait pumps every source it
    // has, with a dozen system calls each time, and a playing voice wakes
    // the host some two hundred times a second).
    // With `pulled` the wait also ends when the sound device has pulled.
    void pump_window(int timeout_ms, bool pulled = false) {
        SDL_Event event;
        if (x11_ && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && XEventsQueued(x11_, QueuedAlready) == 0) {
            pollfd fds[2] = {{ConnectionNumber(x11_), POLLIN, 0}, {audio_out_.pulled_fd(), POLLIN, 0}};
            const nfds_t n = pulled && fds[1].fd >= 0 ? 2 : 1;
            if (poll(fds, n, std::max(timeout_ms, 0)) <= 0) return;  // nothing (or a signal: checked by the caller)
            if (n == 2 && (fds[1].revents & POLLIN)) {
                std::uint64_t pulls = 0;
                [[maybe_unused]] const ssize_t got = read(fds[1].fd, &pulls, sizeof pulls);
            }
            if (!(fds[0].revents & POLLIN)) return;
            timeout_ms = 0;
        }
        if (!SDL_WaitEventTimeout(&event, timeout_ms)) return;
        do handle(event);
        while (SDL_PollEvent(&event));
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: window_closed_ = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_closed_ = true;
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) keep_minimum_size();
            dirty_ = true;  // exposed, resized, restored...: draw again
            break;
        case SDL_MOUSEMOTION: move_pointer(event.motion.x, event.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = event.button.button == SDL_BUTTON_LEFT     ? 0
                               : event.button.button == SDL_BUTTON_RIGHT  ? 1
                               : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                          : -1;
            if (button < 0) break;
            move_pointer(event.button.x, event.button.y);
            machine_.mouse_button(button, event.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_TEXTINPUT:
            for (const char* p = event.text.text; *p; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                std::uint8_t ascii = 0, scan = 0;
                // Printable ASCII only: other characters have no place in the BIOS's code page here.
                if (c >= 0x20 && c < 0x7F && key_from_char(static_cast<char>(c), ascii, scan))
                    machine_.key(ascii, scan);
            }
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = event.key.keysym.sym;
            const Uint16 mod = event.key.keysym.mod;
            if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT)) {
                if (!event.key.repeat) toggle_full_screen();
                break;
            }
            if (const char* name = key_name(key, mod)) push_named(machine_, name);
            break;
        }
        default: break;
        }
    }

    void move_pointer(int wx, int wy) {
        if (!machine_.pointer().fitted) return;
        int win_w = 0, win_h = 0, out_w = 0, out_h = 0;
        SDL_GetWindowSize(window_, &win_w, &win_h);
        if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
            out_w = surface->w;
            out_h = surface->h;
        } else {
            out_w = win_w;
            out_h = win_h;
        }
        int sx = 0, sy = 0;
        window_to_screen(screen_, wx, wy, win_w, win_h, out_w, out_h, sx, sy, options_.whole_numbers);
        machine_.mouse_move(sx, sy);
    }

    // With no window manager to honour the minimum size, the window keeps it itself.
    void keep_minimum_size() {
        if (own_full_screen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) return;
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w < screen_.w || h < screen_.h) SDL_SetWindowSize(window_, std::max(w, screen_.w), std::max(h, screen_.h));
    }

    // Alt+Enter.  A window manager makes the window full screen; with none
    // (a bare X server) the window covers its display itself, borderless,
    // and goes back to where it was.  The picture stays centred either way.
    void toggle_full_screen() {
        dirty_ = true;
        if (own_full_screen_) {
            own_full_screen_ = false;
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
            return;
        }
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (full || window_manager_present(window_)) {
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_Rect bounds{0, 0, screen_.w, screen_.h};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0) return;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        own_full_screen_ = true;
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
    }

    // ---- presenting

    // The window's surface, and the screen's picture in its pixel format
    // (the last frame shown, pointer drawn in).  False when the window has
    // no surface.
    bool prepare_surface() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return false;
        const Uint32 format =
            surface->format->BytesPerPixel == 4 ? surface->format->format : Uint32{SDL_PIXELFORMAT_ARGB8888};
        if (!staging_ || staging_->format->format != format || staging_->w != screen_.w || staging_->h != screen_.h) {
            if (staging_) SDL_FreeSurface(staging_);
            staging_ = SDL_CreateRGBSurfaceWithFormat(0, screen_.w, screen_.h, 32, format);
            if (!staging_) return false;
            const Frame frame = machine_.frame();
            for (int i = 0; i < 16; ++i) {
                const std::uint32_t rgb = frame.palette && i < frame.colours ? frame.palette[i] : 0;
                colours_[i] = SDL_MapRGB(staging_->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
            }
            dirty_ = true;
        }
        return true;
    }

    void present_if_changed() {
        const Frame frame = machine_.frame();
        if (!frame.pixels) return;
        if (screen_of(frame).w != screen_.w || screen_of(frame).h != screen_.h) {
            // The screen has another size: the window follows it.
            screen_ = screen_of(frame);
            SDL_SetWindowMinimumSize(window_, screen_.w, screen_.h);
            dirty_ = true;
        }
        const Pointer mouse = machine_.pointer();
        const bool pointer = mouse.fitted && mouse.shown;
        const int px = mouse.fitted ? mouse.x : 0, py = mouse.fitted ? mouse.y : 0;
        const bool pointer_changed = pointer != shown_pointer_ || (pointer && (px != shown_x_ || py != shown_y_));
        const bool changed = dirty_ || frame.generation != shown_generation_ || pointer_changed;
        present_pending_ = changed;
        if (!changed) return;
        const nanoseconds now = machine_.now();
        if (now - last_present_ < kFramePeriod) return;  // the next idle presents it
        present_pending_ = false;
        if (!prepare_surface()) return;

        // What differs from the frame shown last: the screen's changed
        // rectangles, and where the pointer was and is.
        const std::size_t size = static_cast<std::size_t>(screen_.w) * screen_.h;
        const bool whole = dirty_ || shown_.size() != size;
        std::vector<ViewRect> areas;
        if (whole) {
            areas.push_back({0, 0, screen_.w, screen_.h});
        } else {
            // Only the rows changed since the frame shown are compared.
            areas = changed_areas(screen_, shown_.data(), frame.pixels, frame.row_generations, shown_generation_);
        }
        const std::size_t screen_areas = areas.size();
        if (!whole) {
            if (pointer_changed) {
                if (shown_pointer_) areas.push_back(pointer_area(screen_, shown_x_, shown_y_));
                if (pointer) areas.push_back(pointer_area(screen_, px, py));
            }
        }
        shown_generation_ = frame.generation;
        // (Only a pointer's area can be empty: the screen's come first and stay.)
        std::erase_if(areas, [](const ViewRect& a) { return a.w <= 0 || a.h <= 0; });
        if (areas.empty()) return;  // the same picture again: nothing to show
        last_present_ = now;
        // The frame shown: the rows that changed (every other one is as it was).
        if (whole) {
            shown_.assign(frame.pixels, frame.pixels + size);
        } else {
            for (std::size_t i = 0; i < screen_areas; ++i) {
                const std::size_t from = static_cast<std::size_t>(areas[i].y) * screen_.w;
                const std::size_t to = from + static_cast<std::size_t>(areas[i].h) * screen_.w;
                std::copy(frame.pixels + from, frame.pixels + to, shown_.begin() + static_cast<std::ptrdiff_t>(from));
            }
        }
        shown_pointer_ = pointer;
        shown_x_ = px;
        shown_y_ = py;

        // Into the picture: the changed screen pixels, then the pointer over them.
        if (SDL_MUSTLOCK(staging_)) SDL_LockSurface(staging_);
        auto* pixels = static_cast<std::uint32_t*>(staging_->pixels);
        const int pitch = staging_->pitch / 4;
        for (const ViewRect& a : areas) convert_area(screen_, frame.pixels, colours_, a, pixels, pitch);
        if (pointer) draw_pointer(screen_, px, py, colours_, pixels, pitch);
        if (SDL_MUSTLOCK(staging_)) SDL_UnlockSurface(staging_);

        // Onto the window: each rectangle scaled to its place in the view.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        const ViewRect view = fit_picture(screen_, surface->w, surface->h, options_.whole_numbers);
        std::vector<SDL_Rect> sent;
        if (whole) {
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the bars
            SDL_Rect src{0, 0, screen_.w, screen_.h}, dst{view.x, view.y, view.w, view.h};
            SDL_BlitScaled(staging_, &src, surface, &dst);
            SDL_UpdateWindowSurface(window_);
        } else {
            for (const ViewRect& a : areas) {
                // Screen rows and columns to output ones: [a, b) -> [a * size / width, b * size / width).
                const int x0 = view.x + a.x * view.w / screen_.w;
                const int x1 = view.x + (a.x + a.w) * view.w / screen_.w;
                const int y0 = view.y + a.y * view.h / screen_.h;
                const int y1 = view.y + (a.y + a.h) * view.h / screen_.h;
                if (x1 <= x0 || y1 <= y0) continue;
                SDL_Rect src{a.x, a.y, a.w, a.h}, dst{x0, y0, x1 - x0, y1 - y0};
                SDL_BlitScaled(staging_, &src, surface, &dst);
                sent.push_back(dst);
            }
            if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
        }
        dirty_ = false;
    }

    // ---- the terminal, when there is no display

    // A terminal gives keys one at a time, unechoed, while the program waits
    // for them; it is given back as it was when the host goes.
    void terminal_keys_one_at_a_time() {
        if (terminal_checked_) return;
        terminal_checked_ = true;
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &terminal_saved_) != 0) return;
        termios raw = terminal_saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) terminal_changed_ = true;
    }

    void restore_terminal() {
        if (terminal_changed_) tcsetattr(STDIN_FILENO, TCSANOW, &terminal_saved_);
        terminal_changed_ = false;
    }

    void read_terminal(int timeout_ms) {
        terminal_keys_one_at_a_time();
        if (terminal_ended_) {
            // End of input: every wait for a key ends at once.
            if (!machine_.key_waiting()) push_named(machine_, "ENTER");
            return;
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) return;
        if (ready == 0) return;
        char buffer[256];
        const ssize_t n = ready > 0 ? read(STDIN_FILENO, buffer, sizeof buffer) : -1;
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return;
            terminal_ended_ = true;
            if (!machine_.key_waiting()) push_named(machine_, "ENTER");
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            std::uint8_t ascii = 0, scan = 0;
            if (key_from_char(buffer[i], ascii, scan)) machine_.key(ascii, scan);
        }
    }

    MachinePort& machine_;
    SdlAudioSink audio_out_;
    SdlCaptureSource audio_in_;

    WindowOptions options_;
    bool video_ = false;
    bool no_display_ = false;
    SDL_Window* window_ = nullptr;
    Display* x11_ = nullptr;           // the window's X display (null: not on X11)
    SDL_Surface* staging_ = nullptr;   // the picture in the window's format
    std::uint32_t colours_[16] = {};   // the palette in that format
    ScreenSize screen_{1, 1};          // the frame's size
    std::vector<std::uint8_t> shown_;  // the screen as last shown
    std::string title_;
    bool own_full_screen_ = false;  // covering the display without a window manager
    SDL_Rect windowed_{};           // where the window was before

    bool dirty_ = true;
    std::uint64_t shown_generation_ = ~std::uint64_t{0};
    bool shown_pointer_ = false;
    int shown_x_ = -1, shown_y_ = -1;
    nanoseconds last_present_ = 0;
    bool present_pending_ = false;

    bool window_closed_ = false;
    bool terminal_ended_ = false;
    bool terminal_checked_ = false;
    bool terminal_changed_ = false;
    termios terminal_saved_{};
    bool quit_sent_ = false;
};

}  // namespace

}  // namespace pc

extern "C" int zeb_window_display_check(char* why, int size) {
    auto say = [&](const char* text) {
        if (why && size > 0) SDL_snprintf(why, static_cast<size_t>(size), "%s", text);
        return 0;
    };
    if (SDL_getenv("SDL_VIDEODRIVER")) return 1;
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY"))
        return say("there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // The display the environment names, through its own driver only (SDL's
    // fall-back to drivers that show nothing would hide that it is not there).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    char error[300] = "";
    for (const char* driver : {"x11", "wayland"}) {
        if (!SDL_getenv(SDL_strcmp(driver, "x11") == 0 ? "DISPLAY" : "WAYLAND_DISPLAY")) continue;
        if (SDL_VideoInit(driver) == 0) {
            SDL_VideoQuit();
            return 1;
        }
        if (!error[0]) SDL_snprintf(error, sizeof error, "%s", SDL_GetError());
    }
    char text[400];
    const char* named = SDL_getenv("DISPLAY") ? SDL_getenv("DISPLAY") : SDL_getenv("WAYLAND_DISPLAY");
    SDL_snprintf(text, sizeof text, "cannot reach the display %s (%s)", named, error);
    return say(text);
}

extern "C" pc::Host* zeb_make_window_host(pc::MachinePort& machine, const pc::WindowOptions& options) {
    return new pc::SdlHost(machine, options);
}
