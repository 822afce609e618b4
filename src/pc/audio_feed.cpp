// The device feed: the ring, the start-up hold, the clock trim and the
// figures.
#include "audio_feed.h"

#include <algorithm>

namespace pc {

namespace {
// The ring's mark: what it holds when the sound starts, and what the clock
// following keeps it at; after each gap it grows by kMarkGrowth, up to
// kMarkLimit (a busy host: a little more delay, no more gaps).
constexpr double kPrebufferSeconds = 0.015;
constexpr double kMarkGrowth = 0.005;
constexpr double kMarkLimit = 0.050;
// A fresh device has started once it has pulled this often: a sound server
// may take one buffer at once and then nothing until its own output starts
// (a PulseAudio sink waking up takes up to two seconds).
constexpr int kStartPulls = 2;
// Waiting longer than this for a fresh device to start, the machine goes on
// and the device catches up as it can.
constexpr auto kStartWait = std::chrono::milliseconds(2500);
// Clock following: trim per second of distance from the mark
// (proportional), per second of it held for a second (integral), and the
// largest trim: 0.05%, five times a sound device's usual clock error, and
// with the rest of the output's wobble it keeps every half second within
// 0.1% of its pitch (measured 0.075% on both servers; at 0.1% the worst half
// second was 0.13%).
constexpr double kTrimProportional = 0.05;
constexpr double kTrimIntegral = 0.02;
constexpr double kTrimLimit = 0.0005;
// The fill is averaged over this long before it steers.
constexpr double kFillSmoothingSeconds = 0.5;
}  // namespace

void AudioFeed::reset(int rate) {
    fill_average_ = kPrebufferSeconds * rate;
    trim_integral_ = 0;
    trim_ = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    mark_seconds_ = kPrebufferSeconds;
    ring_.reset(static_cast<std::size_t>(rate));  // one second
    primed_ = false;
    last_out_ = 0;
}

AudioSink::Opened AudioFeed::open(AudioSink& sink, int rate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pulls_since_open_ = 0;
    }
    return sink.open(rate, *this);
}

nanoseconds AudioFeed::wait_started(std::chrono::steady_clock::time_point asked) {
    // A fresh device takes a while to start (a sound server sets up its
    // stream, wakes its output).  Machine time waits for it, so that nothing
    // the card plays meanwhile has to be thrown away or heard late.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        pulled_.wait_until(lock, asked + kStartWait, [this] { return pulls_since_open_ >= kStartPulls; });
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked).count();
}

void AudioFeed::opened(int buffer_frames, nanoseconds waited) {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.device_buffer_frames = buffer_frames;
    stats_.start_wait_ms += static_cast<double>(waited) / 1e6;
    // What the ring keeps besides the pull that comes next: at least the
    // mark's growth beyond a device buffer larger than the mark.
    if (rate_ > 0) mark_seconds_ = std::max(mark_seconds_, static_cast<double>(buffer_frames) / rate_ + kMarkGrowth);
    stats_.mark_ms = mark_seconds_ * 1000;
}

double AudioFeed::steer(double dt) {
    // The ring's fill, averaged over half a second (the device takes its
    // frames in bursts), steers the conversion ratio by at most kTrimLimit.
    double fill = 0, mark = 0;
    int rate = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fill = static_cast<double>(ring_.size());
        mark = mark_seconds_;
        rate = rate_;
    }
    const double k = std::min(1.0, dt / kFillSmoothingSeconds);
    fill_average_ += (fill - fill_average_) * k;
    const double error_s = (mark * rate - fill_average_) / rate;
    trim_integral_ = std::clamp(trim_integral_ + kTrimIntegral * error_s * dt, -kTrimLimit, kTrimLimit);
    trim_ = std::clamp(kTrimProportional * error_s + trim_integral_, -kTrimLimit, kTrimLimit);
    return trim_;
}

void AudioFeed::push(const float* frames, std::size_t n, double age) {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.trim = trim_;
    for (std::size_t i = 0; i < n; ++i) {
        if (!ring_.push(frames[i])) {  // a second ahead (the device stalled): the oldest went
            ++read_total_;
            ++stats_.frames_dropped;
        }
    }
    written_total_ += n;
    markers_.push_back({written_total_, std::chrono::steady_clock::now(), age});
    while (markers_.size() > 4096) markers_.pop_front();
}

std::size_t AudioFeed::pull(float* out, std::size_t frames) {
    take(out, frames);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.callbacks;
        ++pulls_since_open_;
    }
    pulled_.notify_all();
    return frames;
}

std::size_t AudioFeed::take(float* out, std::size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t taken = 0;
    // The sound starts (or goes on after a gap) once the ring holds its
    // mark and the whole of this pull.
    if (!primed_ && ring_.capacity() > 0 &&
        ring_.size() >= std::max(static_cast<std::size_t>(mark_seconds_ * rate_), frames))
        primed_ = true;
    if (primed_) {
        taken = ring_.pop(out, frames);
        read_total_ += taken;
        stats_.frames_played += taken;
        if (taken) last_out_ = out[taken - 1];
        if (taken < frames) {
            // Short (the machine's thread did not get to render in time):
            // what is missing is held, counted as a gap, and the ring fills
            // to its mark again before the sound goes on, so that one stall
            // makes one gap and not a run of them.  A host that stalls
            // once may stall again: the mark grows a little each time.
            ++stats_.gaps;
            stats_.frames_missing += frames - taken;
            primed_ = false;
            mark_seconds_ = std::min(mark_seconds_ + kMarkGrowth, kMarkLimit);
            stats_.mark_ms = mark_seconds_ * 1000;
        }
    }
    for (std::size_t i = taken; i < frames; ++i) out[i] = last_out_;

    // Delay of the frames just handed over: how far behind machine time they
    // were rendered, how long they waited in the ring, and the device's own
    // buffer still ahead of them.
    auto now = std::chrono::steady_clock::now();
    double device_ms = rate_ > 0 ? 1000.0 * stats_.device_buffer_frames / rate_ : 0.0;
    while (!markers_.empty() && markers_.front().frame_end <= read_total_) {
        const Marker& m = markers_.front();
        double waited_ms = std::chrono::duration<double, std::milli>(now - m.rendered).count();
        double delay = m.age_ns / 1e6 + waited_ms + device_ms;
        stats_.max_delay_ms = std::max(stats_.max_delay_ms, delay);
        delay_sum_ms_ += delay;
        auto bin = static_cast<std::size_t>(std::max(0.0, delay) * 2);
        ++delay_histogram_[std::min(bin, delay_histogram_.size() - 1)];
        ++delay_samples_;
        markers_.pop_front();
    }
    return taken;
}

std::size_t AudioFeed::buffered_frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ring_.size();
}

AudioFeed::Stats AudioFeed::stats() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Stats s = stats_;
    s.mean_delay_ms = delay_samples_ ? delay_sum_ms_ / static_cast<double>(delay_samples_) : 0.0;
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < delay_histogram_.size(); ++bin) {
        seen += delay_histogram_[bin];
        if (delay_samples_ && seen * 100 >= delay_samples_ * 99) {
            s.p99_delay_ms = (bin + 1) / 2.0;
            break;
        }
    }
    return s;
}

}  // namespace pc
