// The PC's sound output, in three parts that know nothing of each other:
//
//   the mixer (audio_mixer.h)     each source a channel: the DSP's DAC and
//                                 the PC speaker, rendered in machine time
//   the capture (card_out.h)      the --card-out file, a tap on the DAC
//                                 channel: every byte the card plays
//   the feed (audio_feed.h)       the ring to the host's audio device, its
//                                 clock trim and its figures
//
// This class joins them: the sources' first sound in real time opens the
// host's sink (machine time waits while a fresh device starts), a pump
// event renders the mixer into the feed every couple of milliseconds while
// the device is open, and a quiet second closes it again.  Headless there
// is no sink; the mixer is idle unless a test starts it.
#pragma once

#include <cstddef>
#include <memory>

#include "audio_feed.h"
#include "audio_mixer.h"
#include "card_out.h"
#include "host.h"
#include "machine.h"
#include "port_bus.h"
#include "scheduler.h"

namespace pc {

class AudioOut : public Device {
public:
    explicit AudioOut(Machine& machine);
    ~AudioOut() override;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // ---- the sources' channels
    DacChannel& dac() { return mixer_.dac(); }
    ToneChannel& tone() { return mixer_.tone(); }

    // ---- the host side
    // Where the sound goes in real time (the host's sink; null: nowhere).
    // A device left open on the old sink is closed first.
    void set_sink(AudioSink* sink);
    // Opens the sink (once; false when it cannot be opened, and the sink has
    // said why).  Called as soon as a source makes a sound in real time.
    bool open_device();
    void close_device();
    bool device_open() const { return device_open_; }

    // Starts the mixer without a device (tests and benchmarks drive pull()
    // themselves).  `rate` frames per second.
    void start_mixer(int rate);
    bool mixing() const { return mixer_.running(); }
    int rate() const { return mixer_.rate(); }
    // Renders frames up to machine time `t` (less the render lag) into the
    // feed.
    void render_until(nanoseconds t);
    // Takes `frames` frames from the feed as the device would (float, mono,
    // -1..1).  Returns the frames that came from the ring; the rest of `out`
    // is filled by holding the last level.
    std::size_t pull(float* out, std::size_t frames) { return feed_.take(out, frames); }
    std::size_t buffered_frames() const { return feed_.buffered_frames(); }

    using Stats = AudioFeed::Stats;
    Stats stats() const { return feed_.stats(); }

private:
    void wake(nanoseconds when);
    void schedule_pump(nanoseconds when);
    void release_device();

    Machine& machine_;
    std::unique_ptr<CardOutFile> card_out_;
    Mixer mixer_{[this](nanoseconds when) { wake(when); }};
    AudioFeed feed_;
    Scheduler::EventId pump_event_ = 0;
    AudioSink* sink_ = nullptr;
    bool device_open_ = false;
    bool device_failed_ = false;
};

}  // namespace pc
