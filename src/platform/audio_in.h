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
//   in a window      the host's capture source, opened when a
//                    recording starts and closed when it ends, through a
//                    ring buffer kept about 20 ms ahead of the DSP (a sample
//                    the device has not delivered in time reads 128).
//   otherwise        silence (128), with a one-line notice on standard error
//                    the first time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "machine.h"
#include "card_in_file.h"
#include "port_bus.h"
#include "ring_buffer.h"

namespace pc {

class AudioIn : public Device, private CaptureSink {
public:
    enum class Source { RawFile, WavFile, Capture, Silence };
    static constexpr double kPrebufferSeconds = 0.020;
    static constexpr double kRingSeconds = 0.5;

    explicit AudioIn(Machine& machine);
    ~AudioIn() override;
    AudioIn(const AudioIn&) = delete;
    AudioIn& operator=(const AudioIn&) = delete;

    // Where a recording in real time comes from (the host's capture
    // source; null: nowhere).  A capture running on the old one is closed.
    void set_source(CaptureSource* source);

    // A recording block starts at `rate` samples per second (the capture
    // device is opened, or reopened at a new rate; nothing happens when it
    // already runs at that rate).
    void start(int rate);
    // The next sample of the recording.
    std::uint8_t next_sample();
    // The recording has ended: the capture device is closed.
    void stop();

    // Where the samples come from (for a window without a device: Capture
    // until a recording has found none).
    Source source() const { return source_; }
    bool capturing() const { return capture_open_; }
    // Bytes of a raw file used so far / in all (tests).
    std::size_t raw_position() const { return file_ ? static_cast<std::size_t>(file_->raw_position()) : 0; }

    // The capture side: bytes the device delivered (from its thread).
    void capture_push(const std::uint8_t* bytes, std::size_t n);
    void push(const std::uint8_t* samples, std::size_t n) override { capture_push(samples, n); }

private:
    void notice_silence(const std::string& why);
    bool open_capture(int rate);
    void close_capture();

    Machine& machine_;
    Source source_ = Source::Silence;
    int rate_ = 0;
    bool noticed_ = false;

    std::unique_ptr<CardInFile> file_;

    // capture
    CaptureSource* capture_ = nullptr;
    bool capture_open_ = false;
    bool capture_failed_ = false;
    mutable std::mutex mutex_;
    RingBuffer<std::uint8_t> ring_;
    bool primed_ = false;
};

}  // namespace pc
