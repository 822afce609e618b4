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
#include "common/window_view.h"
#include "web/page_calls.h"
#include "web/web_audio.h"
#include "web/web_shared.h"

namespace pc {

namespace {

constexpr nanoseconds kSoundWait = 5 * kMillisecond;
// While the sound device is open its feeder wakes the machine after each
// pull, which keeps the sound's pace; this only bounds a wait should the
// feeder stall.
constexpr nanoseconds kPulledWait = 25 * kMillisecond;
constexpr nanoseconds kQuietWait = 250 * kMillisecond;
constexpr nanoseconds kFramePeriod = kMillisecond * 1000 / 60;

class WebHost final : public Host {
public:
    explicit WebHost(MachinePort& machine) : machine_(machine), shared_(web::shared()) {}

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
    // While sound plays, the device's pulls pace the machine instead of the
    // sound's own deadlines (the contract allows either).
    nanoseconds wait_time() const {
        const nanoseconds now = machine_.now();
        nanoseconds wait = kQuietWait;
        const nanoseconds next = machine_.next_run();
        if (next != kNever)
            wait = std::min(wait, shared_.out_open.load() != 0 ? kPulledWait : std::min(kSoundWait, next - now));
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
        case web::kEventMove: {
            const Frame frame = machine_.frame();
            if (machine_.pointer().fitted && frame.width > 0 && frame.height > 0)
                machine_.mouse_move(std::clamp(e.x, 0, frame.width - 1), std::clamp(e.y, 0, frame.height - 1));
            break;
        }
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
        const std::string title = machine_.title();
        if (title == title_) return;
        title_ = title;
        web::page_title(title_.c_str());
    }

    void present_if_changed() {
        const Frame frame = machine_.frame();
        if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
        const ScreenSize screen{frame.width, frame.height};
        const std::size_t size = static_cast<std::size_t>(frame.width) * frame.height;
        if (size > static_cast<std::size_t>(web::kMaxFramePixels)) {
            if (!too_large_said_) web::page_say("The machine's screen is larger than this page can show.");
            too_large_said_ = true;
            return;
        }
        const Pointer mouse = machine_.pointer();
        const bool pointer = mouse.fitted && mouse.shown;
        const int px = pointer ? mouse.x : 0, py = pointer ? mouse.y : 0;
        const bool whole = shown_.size() != size || shown_size_.w != screen.w || shown_size_.h != screen.h;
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
            areas.push_back({0, 0, screen.w, screen.h});
        } else {
            areas = changed_areas(screen, shown_.data(), frame.pixels);
            if (pointer_changed) {
                if (shown_pointer_) areas.push_back(pointer_area(screen, shown_x_, shown_y_));
                if (pointer) areas.push_back(pointer_area(screen, px, py));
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
        int from = screen.h, to = 0, left = screen.w, right = 0;
        auto cover = [&](const ViewRect& a) {
            from = std::min(from, a.y);
            to = std::max(to, a.y + a.h);
            left = std::min(left, a.x);
            right = std::max(right, a.x + a.w);
        };
        for (const ViewRect& a : areas) {
            convert_area(screen, frame.pixels, colours, a, shared_.pixels, screen.w);
            cover(a);
        }
        if (pointer) {
            const ViewRect a = pointer_area(screen, px, py);
            draw_pointer(screen, px, py, colours, shared_.pixels, screen.w);
            if (a.w > 0 && a.h > 0) cover(a);
        }
        shown_.assign(frame.pixels, frame.pixels + size);
        shown_size_ = screen;
        shown_pointer_ = pointer;
        shown_x_ = px;
        shown_y_ = py;
        last_present_ = now;
        shared_.frame_width.store(static_cast<std::uint32_t>(screen.w));
        shared_.frame_height.store(static_cast<std::uint32_t>(screen.h));
        shared_.rows_from.store(static_cast<std::uint32_t>(from));
        shared_.rows_to.store(static_cast<std::uint32_t>(to));
        shared_.cols_from.store(static_cast<std::uint32_t>(left));
        shared_.cols_to.store(static_cast<std::uint32_t>(right));
        web::signal_word(shared_.frame_seq);
    }

    MachinePort& machine_;
    web::Shared& shared_;
    web::WebAudioSink audio_out_{shared_};
    web::WebCaptureSource audio_in_{shared_};

    std::vector<std::uint8_t> shown_;  // the screen as last sent
    ScreenSize shown_size_{0, 0};
    bool too_large_said_ = false;
    std::uint64_t shown_generation_ = ~std::uint64_t{0};
    bool shown_pointer_ = false;
    int shown_x_ = -1, shown_y_ = -1;
    nanoseconds last_present_ = -kFramePeriod;
    bool frame_held_ = false;
    std::string title_;
};

}  // namespace

std::unique_ptr<Host> make_web_host(MachinePort& machine) { return std::make_unique<WebHost>(machine); }

}  // namespace pc
