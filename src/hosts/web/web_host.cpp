// The web host.  The program and the machine run on a worker thread, so they
// may block as they do natively: while the program waits for input, idle()
// sleeps on the shared wake word until the page puts an event in, the page
// takes a frame, or the machine's next device work is due.  Nothing spins.
//
// The screen: when the frame or the pointer changed (at most 60 times a
// second, and only once the page has taken the frame before), the changed
// rows are converted to RGBA with the pointer drawn over them as the window
// draws it, and the page is woken to copy just those rows.
#include "web/web_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/keys.h"
#include "sdl/window_view.h"
#include "web/page_calls.h"
#include "web/web_audio.h"
#include "web/web_shared.h"

namespace pc {

namespace {

constexpr nanoseconds kSoundWait = 5 * kMillisecond;
constexpr nanoseconds kQuietWait = 250 * kMillisecond;
constexpr nanoseconds kFramePeriod = kMillisecond * 1000 / 60;

class WebHost final : public Host {
public:
    WebHost(MachinePort& machine, WebOptions options)
        : machine_(machine), options_(std::move(options)), shared_(web::shared()) {}

    bool realtime() const override { return true; }
    bool open_display() override {
        shown_.clear();  // everything is sent again
        return true;
    }
    AudioSink* audio_sink() override { return &audio_out_; }
    CaptureSource* capture_source() override { return &audio_in_; }

    void idle() override {
        take_input();
        present_if_changed();
        const std::uint32_t seen = shared_.wake.load();
        if (shared_.input.size() == 0) web::wait_word(shared_.wake, seen, wait_time());
        take_input();
        present_if_changed();
        update_title();
    }

private:
    // Until the next device work (the card's block, its interrupt), a held
    // frame may go, or for long while only input can move the program on.
    nanoseconds wait_time() const {
        const nanoseconds now = machine_.now();
        nanoseconds wait = kQuietWait;
        const nanoseconds next = machine_.next_run();
        if (next != kNever) wait = std::min(wait, std::min(kSoundWait, next - now));
        const nanoseconds irq = machine_.next_interrupt();
        if (irq != kNever) wait = std::min(wait, irq - now);
        if (frame_held_) wait = std::min(wait, std::max<nanoseconds>(last_present_ + kFramePeriod - now, kMillisecond));
        return std::max<nanoseconds>(wait, 0);
    }

    void take_input() {
        web::InputEvent events[32];
        std::size_t n = 0;
        while ((n = shared_.input.pop(events, 32)) > 0) {
            for (std::size_t i = 0; i < n; ++i) handle(events[i]);
        }
    }

    void handle(const web::InputEvent& e) {
        switch (e.type) {
            case web::kEventMove:
                if (machine_.pointer().fitted)
                    machine_.mouse_move(std::clamp(e.x, 0, kScreenWidth - 1), std::clamp(e.y, 0, kScreenHeight - 1));
                break;
            case web::kEventButton:
                if (e.x >= 0 && e.x <= 2 && machine_.pointer().fitted) machine_.mouse_button(e.x, e.y != 0);
                break;
            case web::kEventKey: {
                char name[sizeof e.name + 1] = {};
                std::memcpy(name, e.name, sizeof e.name);
                std::uint8_t ascii = 0, scan = 0;
                if (key_from_name(name, ascii, scan)) machine_.key(ascii, scan);
                break;
            }
            case web::kEventRedraw: shown_.clear(); break;
            default: break;  // not from this page
        }
    }

    void update_title() {
        std::string title = "ZEB";
        if (options_.loaded_name) {
            const std::string name = options_.loaded_name();
            if (!name.empty()) title += " - " + name;
        }
        if (title == title_) return;
        title_ = title;
        web::page_title(title_.c_str());
    }

    void present_if_changed() {
        const Frame frame = machine_.frame();
        if (!frame.pixels) return;
        const Pointer mouse = machine_.pointer();
        const bool pointer = mouse.fitted && mouse.shown;
        const int px = pointer ? mouse.x : 0, py = pointer ? mouse.y : 0;
        const std::size_t size = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
        const bool whole = shown_.size() != size;
        const bool pointer_changed = pointer != shown_pointer_ || (pointer && (px != shown_x_ || py != shown_y_));
        if (!whole && !pointer_changed && frame.generation == shown_generation_) {
            frame_held_ = false;
            return;
        }
        frame_held_ = true;
        const nanoseconds now = machine_.now();
        if (now - last_present_ < kFramePeriod) return;
        // The page has not copied the frame before yet: it wakes us when it
        // has, so no timed wait is needed for that.
        if (shared_.frame_taken.load() != shared_.frame_seq.load()) {
            frame_held_ = false;
            return;
        }

        std::vector<ViewRect> areas;
        if (whole) {
            areas.push_back({0, 0, kScreenWidth, kScreenHeight});
        } else {
            areas = changed_areas(shown_.data(), frame.pixels);
            if (pointer_changed) {
                if (shown_pointer_) areas.push_back(pointer_area(shown_x_, shown_y_));
                if (pointer) areas.push_back(pointer_area(px, py));
            }
        }
        std::erase_if(areas, [](const ViewRect& a) { return a.w <= 0 || a.h <= 0; });
        shown_generation_ = frame.generation;
        frame_held_ = false;
        if (areas.empty()) return;  // the same picture again

        std::uint32_t colours[16];
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t rgb = frame.palette && i < frame.colours ? frame.palette[i] : 0;
            // RGBA in memory order: R in the lowest byte.
            colours[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
        }
        int from = kScreenHeight, to = 0;
        for (const ViewRect& a : areas) {
            convert_area(frame.pixels, colours, a, shared_.pixels, kScreenWidth);
            from = std::min(from, a.y);
            to = std::max(to, a.y + a.h);
        }
        if (pointer) {
            const ViewRect a = pointer_area(px, py);
            draw_pointer(px, py, colours, shared_.pixels, kScreenWidth);
            if (a.w > 0 && a.h > 0) {
                from = std::min(from, a.y);
                to = std::max(to, a.y + a.h);
            }
        }
        shown_.assign(frame.pixels, frame.pixels + size);
        shown_pointer_ = pointer;
        shown_x_ = px;
        shown_y_ = py;
        last_present_ = now;
        shared_.rows_from.store(static_cast<std::uint32_t>(from));
        shared_.rows_to.store(static_cast<std::uint32_t>(to));
        web::signal_word(shared_.frame_seq);
    }

    MachinePort& machine_;
    WebOptions options_;
    web::Shared& shared_;
    web::WebAudioSink audio_out_{shared_};
    web::WebCaptureSource audio_in_{shared_};

    std::vector<std::uint8_t> shown_;  // the screen as last sent
    std::uint64_t shown_generation_ = ~std::uint64_t{0};
    bool shown_pointer_ = false;
    int shown_x_ = -1, shown_y_ = -1;
    nanoseconds last_present_ = -kFramePeriod;
    bool frame_held_ = false;
    std::string title_;
};

}  // namespace

std::unique_ptr<Host> make_web_host(MachinePort& machine, WebOptions options) {
    return std::make_unique<WebHost>(machine, std::move(options));
}

}  // namespace pc
