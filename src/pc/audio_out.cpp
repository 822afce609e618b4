// The sound output: the mixer rendered into the device feed while the host's
// device is open, and the --card-out capture on the DAC channel.
#include "audio_out.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pc {

namespace {
constexpr nanoseconds kPumpInterval = 2 * kMillisecond;
// The device is closed after this long with nothing to sound.
constexpr nanoseconds kQuietClose = 1000 * kMillisecond;
// Rendering stays this far behind machine time, so that the DSP's next
// sample (at most 256 us away) is known when a frame between two samples is
// made.
constexpr nanoseconds kRenderLag = 300 * kMicrosecond;
// The rate the device is asked for.
constexpr int kDeviceRate = 48000;
// After the last change the sound takes this long to be rendered whole:
// the render lag, the glide, the converter's tail and the ring's mark, with
// room to spare.
constexpr nanoseconds kFinishing = 60 * kMillisecond;
}  // namespace

bool AudioOut::finishing(nanoseconds now) const { return device_open_ && !mixer_.quiet(now, kFinishing); }

AudioOut::AudioOut(MachineClock& clock, const std::string& path)
    : clock_(clock), finishing_deadline_(clock.scheduler().add_deadline()) {
    if (!path.empty()) {
        card_out_ = std::make_unique<CardOutFile>(path);
        if (card_out_->is_open()) mixer_.dac().set_tap(card_out_.get());
    }
}

AudioOut::~AudioOut() {
    // The machine is going away with its scheduler: only the host side is
    // shut down here.
    release_device();
}

// A source makes a sound: in real time, with a sink, the device opens.
void AudioOut::wake(nanoseconds when) {
    if (device_open_) {
        keep_finishing(when);
        return;
    }
    if (!clock_.realtime() || !open_device()) return;
    keep_finishing(when);
    // The change that opened the device may lie a little behind machine
    // time (the machine catching up): the mixer starts from it.
    mixer_.rewind(static_cast<double>(when));
}

// ------------------------------------------------------------------ device
void AudioOut::set_sink(AudioSink* sink) {
    if (sink == sink_) return;
    close_device();
    sink_ = sink;
    device_failed_ = false;
}

bool AudioOut::open_device() {
    if (device_open_) return true;
    if (device_failed_ || !sink_) return false;
    // The mixer and the feed are ready before the sink's thread first pulls.
    const auto asked = std::chrono::steady_clock::now();
    start_mixer(kDeviceRate);
    const AudioSink::Opened opened = feed_.open(*sink_, kDeviceRate);
    if (opened.rate <= 0) {
        if (opened.why.empty())
            std::fprintf(stderr, "zeb: no sound output; going on silently\n");
        else
            std::fprintf(stderr, "zeb: no sound output (%s); going on silently\n", opened.why.c_str());
        mixer_.stop();
        device_failed_ = true;
        return false;
    }
    const nanoseconds waited = feed_.wait_started(asked);
    clock_.hold(waited);
    start_mixer(opened.rate);  // from the held machine time on
    feed_.opened(opened.buffer_frames, waited);
    device_open_ = true;
    schedule_pump(clock_.now() + kPumpInterval);
    return true;
}

void AudioOut::close_device() {
    if (pump_event_) clock_.scheduler().cancel(pump_event_);
    pump_event_ = 0;
    clock_.scheduler().clear_deadline(finishing_deadline_);
    release_device();
}

void AudioOut::release_device() {
    if (device_open_) {
        sink_->close();  // waits for a running pull
        device_open_ = false;
    }
}

void AudioOut::schedule_pump(nanoseconds when) {
    pump_event_ = clock_.scheduler().at(when, [this, when] {
        pump_event_ = 0;
        render_until(when);
        if (!device_open_) return;
        keep_finishing(when);
        // A device left open while nothing sounds keeps the host's audio
        // thread (and this pump) busy for nothing: after a quiet second it is
        // closed, and the next sound opens it again.
        // (The DAC holding one level is as quiet as the DSP's speaker off.)
        if (mixer_.quiet(when, kQuietClose)) {
            close_device();
            return;
        }
        schedule_pump(when + kPumpInterval);
    });
}

// While the end of a sound is still on its way to the device the machine
// runs at the sound's pace although nothing plays; once it is all rendered
// only input moves the machine again.
void AudioOut::keep_finishing(nanoseconds now) {
    clock_.scheduler().set_deadline(finishing_deadline_, kNever, finishing(now) ? kSoundPace : kNever);
}

// ------------------------------------------------------------------ mixer
void AudioOut::start_mixer(int rate) {
    if (rate <= 0) return;
    mixer_.start(rate, static_cast<double>(clock_.now() - kRenderLag));
    feed_.reset(rate);
}

void AudioOut::render_until(nanoseconds t) {
    if (!mixer_.running()) return;
    const double target = static_cast<double>(t - kRenderLag);
    if (mixer_.rendered_to() >= target) return;
    // Follow the device's clock gently.
    if (device_open_) feed_.steer(std::max(0.0, target - mixer_.rendered_to()) / 1e9);
    const std::size_t made = mixer_.render(target, feed_.trim());
    feed_.push(mixer_.frames(), made, static_cast<double>(clock_.now()) - mixer_.out_time());
}

}  // namespace pc
