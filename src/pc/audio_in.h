// What the DSP hears while it records, one unsigned 8-bit sample per sample
// period:
//   --card-in FILE   a WAV file, converted to the card's rate (band-limited),
//                    mono, 8-bit; any other file as raw unsigned 8-bit
//                    samples.  The file runs only while the DSP records: the
//                    k-th byte recorded in the run is the k-th sample of the
//                    file (a second recording goes on where the first
//                    stopped), 128 after its end.  It is read as the card
//                    records, in bounded memory: a FIFO is a live source,
//                    /dev/zero endless input (see card_in_file.h).
//   in a window      the host's capture source, opened when a recording
//                    starts and closed when it ends (one that does not
//                    open leaves that recording silent and is asked again
//                    at the next), converted from the
//                    device's rate to the card's with the band-limited
//                    resampler.  No sample is made up: when the DSP wants
//                    one the device has not delivered yet, the machine
//                    waits for it (the wait is not machine time), so a
//                    recording starts with the first captured samples and
//                    a slow source slows the machine, not the sound.  (A
//                    device that delivers nothing for a second is given
//                    up: silence, with a notice.)
//   otherwise        silence (128), with a one-line notice on standard error
//                    the first time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "machine_clock.h"
#include "card_in_file.h"
#include "port_bus.h"
#include "resampler.h"
#include "ring_buffer.h"

namespace pc {

class AudioIn : public Device, private CaptureSink {
public:
    enum class Source { RawFile, WavFile, Capture, Silence };
    // What the device may deliver ahead of the DSP (a source handing out
    // sound in bursts); beyond it the oldest goes, counted.
    static constexpr double kRingSeconds = 4.0;
    static constexpr nanoseconds kGiveUp = 1000 * kMillisecond;

    // `clock` is its time; `card_in` the --card-in file ("": none).
    AudioIn(MachineClock& clock, const std::string& card_in);
    ~AudioIn() override;
    AudioIn(const AudioIn&) = delete;
    AudioIn& operator=(const AudioIn&) = delete;

    // Where a recording in real time comes from (the host's capture
    // source; null: nowhere).  A capture running on the old one is closed.
    void set_source(CaptureSource* source);

    // A recording block starts at `rate` samples per second, the card's
    // rate as it is (1,000,000 / (256 - time constant), from 3906.25 up:
    // 11111.11 and not 11111), so a capture is converted to it exactly (the
    // capture device is opened, or reopened at a new rate; nothing happens
    // when it already runs at that rate).  A --card-in WAV file is converted
    // to the rate in whole samples per second, as it always has been.
    void start(double rate);
    // The next sample of the recording.
    std::uint8_t next_sample();
    // The recording has ended: the capture device is closed (one that did
    // not open is tried again at the next start).
    void stop();

    // Where the samples come from (for a window without a device: Capture
    // until a recording has found none).
    Source source() const { return source_; }
    bool capturing() const { return capture_open_; }
    // Bytes of a raw file used so far / in all (tests).
    std::size_t raw_position() const { return file_ ? static_cast<std::size_t>(file_->raw_position()) : 0; }

    // The capture side: frames the device delivered (from its thread), at
    // the device's rate, -1..1.
    void capture_push(const float* frames, std::size_t n);
    void push(const float* frames, std::size_t n) override { capture_push(frames, n); }
    struct CaptureStats {
        std::uint64_t frames_in = 0;       // from the device
        std::uint64_t frames_dropped = 0;  // lost to a full ring
        std::uint64_t waits = 0;           // times the DSP waited for the device
        double waited_ms = 0;              // machine time held for it, in all
        std::uint64_t made_up = 0;         // samples given as silence (a device that stopped)
    };
    CaptureStats capture_stats() const;

private:
    void notice_silence(const std::string& why);
    bool open_capture();
    void close_capture();

    MachineClock& clock_;
    Source source_ = Source::Silence;
    double rate_ = 0;
    bool noticed_ = false;

    std::unique_ptr<CardInFile> file_;

    // capture
    CaptureSource* capture_ = nullptr;
    bool capture_open_ = false;
    bool capture_failed_ = false;  // there is no capture source at all
    bool retry_capture_ = false;   // the device did not open: silent until stop()
    bool convert_captured();
    int device_rate_ = 0;
    bool capture_stalled_ = false;  // the device delivered nothing for kGiveUp
    mutable std::mutex mutex_;
    std::condition_variable captured_;  // the device has pushed frames
    RingBuffer<float> ring_;            // device frames (device thread in, machine thread out)
    CaptureStats capture_stats_;
    std::unique_ptr<Resampler> converter_;
    std::vector<float> take_, converted_;
    std::vector<std::uint8_t> card_;  // converted to the card's rate, not yet recorded
    std::size_t card_pos_ = 0;
};

}  // namespace pc
