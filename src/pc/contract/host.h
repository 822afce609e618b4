// Everything the PC and a host say to each other.  A host (the SDL window,
// the headless script runner) includes this header and nothing else of the
// PC (only main, which builds the machine, sees more); the PC knows its
// host only through the Host class below.
//
//   the PC gives the host          the host gives the PC
//   ---------------------          ---------------------
//   frame()    screen + counter    Host::idle()          the program waits
//   pointer()  mouse pointer       Host::open_display()  graphics mode on/off
//   key(), mouse_move(),           Host::audio_sink()    where sound goes
//     mouse_button()  input        Host::capture_source() where recording
//   next_run()  when to run again                          comes from
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

using nanoseconds = std::int64_t;
constexpr nanoseconds kMicrosecond = 1000;
constexpr nanoseconds kMillisecond = 1000 * 1000;
constexpr nanoseconds kNever = INT64_MAX;

// The screen of the machine's adapter.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// The screen: width x height palette indices, row by row, and the palette
// as 0xRRGGBB.  `generation` changes whenever a pixel does.
struct Frame {
    const std::uint8_t* pixels = nullptr;  // null: the machine has no adapter
    int width = 0, height = 0;
    const std::uint32_t* palette = nullptr;
    int colours = 0;
    std::uint64_t generation = 0;
};

// The mouse driver's pointer, in screen pixels.
struct Pointer {
    bool fitted = false;  // the machine has a mouse driver
    bool shown = false;   // the driver shows the pointer now
    int x = 0, y = 0;
};

// Sound on its way out: the host's audio thread pulls mono float frames
// (-1..1) at the rate the sink was opened at.
class AudioSource {
public:
    virtual std::size_t pull(float* out, std::size_t frames) = 0;

protected:
    ~AudioSource() = default;
};

// Sound on its way in: the host's capture thread pushes mono float frames
// (-1..1) at the rate the source runs at (the device's own; the machine
// converts to its card's rate itself, band-limited).
class CaptureSink {
public:
    virtual void push(const float* frames, std::size_t n) = 0;

protected:
    ~CaptureSink() = default;
};

// The host's sound output device.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    struct Opened {
        int rate = 0;           // frames per second; 0: no output (say why on stderr)
        int buffer_frames = 0;  // the device's own buffer
    };
    // Starts pulling from `source` at about `rate`, until close().
    virtual Opened open(int rate, AudioSource& source) = 0;
    virtual void close() = 0;
};

// The host's capture device.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Starts pushing into `sink` at about `rate` (the device's own rate
    // where it has one), until close(); the rate it runs at, or 0 (and
    // `why`) when there is no capture device.
    virtual int open(int rate, CaptureSink& sink, std::string& why) = 0;
    virtual void close() = 0;
};

// The PC, as a host sees it.  Called on the machine's own thread only.
class MachinePort {
public:
    virtual Frame frame() const = 0;
    virtual Pointer pointer() const = 0;
    // The screen's 8x8 cells from (x, y) rightwards read as text in one
    // colour: a glyph of the font as its character, an empty cell as a
    // space, anything else as "?" (scripts check the screen with it).
    virtual std::string screen_text(int x, int y, int colour, int cells) const = 0;

    // A keystroke into the BIOS buffer (false: the buffer is full).
    virtual bool key(std::uint8_t ascii, std::uint8_t scan) = 0;
    virtual bool key_waiting() const = 0;  // the program has a key to read
    // The pointer to screen (x, y); button 0 left, 1 right, 2 middle.
    virtual void mouse_move(int x, int y) = 0;
    virtual void mouse_button(int button, bool down) = 0;

    // Machine time, and when the machine next needs to run while the program
    // waits: while sound plays, when the card's block ends and the program
    // takes its interrupt (5 ms ahead at most, for the sound's own pace);
    // kNever while only input can move it on.
    virtual nanoseconds now() const = 0;
    virtual nanoseconds next_run() const = 0;
    // When a device next interrupts the program (the sound card at the end
    // of a block, where the program starts the next one at once): a host
    // that sleeps in whole milliseconds wakes on time for it, so the sound
    // goes on without a hold.  kNever when none is due.
    virtual nanoseconds next_interrupt() const = 0;
    // Headless: let virtual time pass (runs the device work due meanwhile).
    virtual void advance(nanoseconds dt) = 0;

    // The user wants the run to end (closed the window, a quit signal, the
    // script has ended): the program's wait for input then ends as after
    // Quit, once the host's idle() returns.  Asked once; later waits go on.
    virtual void request_quit() = 0;

protected:
    ~MachinePort() = default;
};

// The backend the machine runs on.
class Host {
public:
    virtual ~Host() = default;
    // True in a window: machine time follows the host clock.
    virtual bool realtime() const = 0;
    // The program gives up its time slice (zeb::idle(), and every poll that
    // found no input): pump window events or run the next script command,
    // show the screen if it changed, and let time pass (headless: 1 ms of
    // virtual time; in a window: a short sleep).  When the user closes the
    // window, presses Ctrl+C or the script ends, it calls request_quit().
    virtual void idle() = 0;
    // Graphics mode is entered (false: no display) or left.
    virtual bool open_display() = 0;
    virtual void close_display() {}
    // The sound devices; null where the host has none (headless).
    virtual AudioSink* audio_sink() { return nullptr; }
    virtual CaptureSource* capture_source() { return nullptr; }
};

}  // namespace pc
