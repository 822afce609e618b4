// The window host: the machine runs in real time; the screen appears in an
// SDL2 window once the program enters graphics mode; the window's mouse and
// keyboard drive the mouse driver and the BIOS keyboard buffer.
//
// While the program waits for input it calls idle() in a loop; each call
// sleeps until a window event arrives or a short time has passed (5 ms while
// sound plays, 50 ms otherwise), so ZEB sleeps almost all the time it waits.  The screen is presented only when it (or
// the pointer) changed, and at most 60 times a second.
//
// Without a display (no X server, no Wayland), open_display() fails; the
// program then reports the graphics error in the terminal and waits for a
// key, which idle() reads from standard input.  At the end of that input it
// types Enter, so the wait ends at once.
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "hosts.h"
#include "keys.h"
#include "platform/host.h"
#include "platform/quit_signals.h"
#include "script.h"
#include "sdl_audio.h"
#include "window_view.h"

namespace pc {

namespace {

constexpr int kSoundWaitMs = 5;
constexpr int kQuietWaitMs = 50;
constexpr nanoseconds kFramePeriod = kMillisecond * 1000 / 60;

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

class SdlHost final : public Host {
public:
    SdlHost(MachinePort& machine, std::unique_ptr<ScriptRunner> script)
        : machine_(machine), script_(std::move(script)) {
        // Ctrl+C and the other quit signals are ours (quit_signals.h), also
        // once SDL starts its subsystems.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }

    ~SdlHost() override { close_display(); }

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
            return false;
        }
        return true;
    }

    void close_display() override { destroy_window(); }

    AudioSink* audio_sink() override { return &audio_out_; }
    CaptureSource* capture_source() override { return &audio_in_; }

    void idle() override {
        if (window_) {
            pump_window(std::min(wait_ms(), frame_wait_ms()));
            present_if_changed();
        } else if (no_display_) {
            read_terminal(wait_ms());
        } else {
            SDL_Delay(static_cast<Uint32>(wait_ms()));
        }
        if (quit_sent_) return;  // the program is shutting down: let it finish
        bool quit = quit_signal_received() || window_closed_;
        if (!quit && script_) quit = !script_->on_idle();
        if (quit) {
            quit_sent_ = true;
            throw zeb::QuitRequest{};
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
        SDL_Rect desk{0, 0, kScreenWidth, kScreenHeight};
        if (SDL_GetDisplayUsableBounds(0, &desk) != 0) SDL_GetDisplayBounds(0, &desk);
        const int scale = initial_scale(desk.w, desk.h);
        window_ = SDL_CreateWindow("ZEB", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                                   kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
        if (!window_) return false;
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return false;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                     kScreenHeight);
        if (!texture_) return false;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_ShowCursor(SDL_DISABLE);
        SDL_StartTextInput();
        window_closed_ = false;
        dirty_ = true;
        last_present_ = machine_.now() - kFramePeriod;
        present_if_changed();
        return true;
    }

    void destroy_window() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) {
            SDL_StopTextInput();
            SDL_DestroyWindow(window_);
        }
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }

    // ---- window events

    void pump_window(int timeout_ms) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, timeout_ms)) return;
        do handle(event);
        while (SDL_PollEvent(&event));
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT: window_closed_ = true; break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_closed_ = true;
                dirty_ = true;  // exposed, resized, restored...: draw again
                break;
            case SDL_MOUSEMOTION: move_pointer(event.motion.x, event.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const int button = event.button.button == SDL_BUTTON_LEFT    ? 0
                                   : event.button.button == SDL_BUTTON_RIGHT ? 1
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
        if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0) {
            out_w = win_w;
            out_h = win_h;
        }
        int sx = 0, sy = 0;
        window_to_screen(wx, wy, win_w, win_h, out_w, out_h, sx, sy);
        machine_.mouse_move(sx, sy);
    }

    void toggle_full_screen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        dirty_ = true;
    }

    // ---- presenting

    void present_if_changed() {
        const Frame frame = machine_.frame();
        if (!frame.pixels) return;
        const Pointer mouse = machine_.pointer();
        const bool pointer = mouse.fitted && mouse.shown;
        const int px = mouse.fitted ? mouse.x : 0, py = mouse.fitted ? mouse.y : 0;
        const bool changed = dirty_ || frame.generation != shown_generation_ || pointer != shown_pointer_ ||
                             (pointer && (px != shown_x_ || py != shown_y_));
        present_pending_ = changed;
        if (!changed) return;
        const nanoseconds now = machine_.now();
        if (now - last_present_ < kFramePeriod) return;  // the next idle presents it
        last_present_ = now;
        present_pending_ = false;
        compose_frame(frame.pixels, frame.palette, pointer, px, py, frame_);
        SDL_UpdateTexture(texture_, nullptr, frame_.data(), kScreenWidth * static_cast<int>(sizeof(std::uint32_t)));
        int out_w = 0, out_h = 0;
        SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
        const ViewRect view = fit_picture(out_w, out_h);
        const SDL_Rect dst{view.x, view.y, view.w, view.h};
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
        SDL_RenderPresent(renderer_);
        dirty_ = false;
        shown_generation_ = frame.generation;
        shown_pointer_ = pointer;
        shown_x_ = px;
        shown_y_ = py;
    }

    // ---- the terminal, when there is no display

    void read_terminal(int timeout_ms) {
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
    std::unique_ptr<ScriptRunner> script_;
    SdlAudioSink audio_out_;
    SdlCaptureSource audio_in_;

    bool video_ = false;
    bool no_display_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<std::uint32_t> frame_;

    bool dirty_ = true;
    std::uint64_t shown_generation_ = ~std::uint64_t{0};
    bool shown_pointer_ = false;
    int shown_x_ = -1, shown_y_ = -1;
    nanoseconds last_present_ = 0;
    bool present_pending_ = false;

    bool window_closed_ = false;
    bool terminal_ended_ = false;
    bool quit_sent_ = false;
};

}  // namespace

std::unique_ptr<Host> make_sdl_host(MachinePort& machine, std::unique_ptr<ScriptRunner> script) {
    return std::make_unique<SdlHost>(machine, std::move(script));
}

}  // namespace pc
