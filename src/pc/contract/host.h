// Everything the PC and a host say to each other.  A host (the SDL window,
// the headless script runner) includes this header and nothing else of the
// PC; only the composition root, which builds the machine and picks the
// host, sees both sides.
//
//   the PC gives the host (MachinePort)     the host gives the PC (Host)
//   -----------------------------------     ----------------------------
//   frame(), pointer(), screen_text()       idle()          the program waits
//   title()       for the window's title    open_display(), close_display()
//   key(), mouse_move(), mouse_button()     audio_sink()    where sound goes
//   now(), next_run(), next_interrupt(),    capture_source() where recording
//     advance()   time                                       comes from
//   request_quit()  the user wants to end
//
// All of it is called on the machine's own thread, except AudioSource::pull
// and CaptureSink::push, which the host's audio threads call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

using nanoseconds = std::int64_t;
constexpr nanoseconds kMicrosecond = 1000;
constexpr nanoseconds kMillisecond = 1000 * 1000;
constexpr nanoseconds kNever = INT64_MAX;

// The screen: width x height palette indices, row by row, and the palette
// as 0xRRGGBB.  `generation` changes whenever a pixel does.  A host shows
// the screen at the size given here.  `row_generations` (one a row; null
// when not kept) holds the generation each row last changed at: a row whose
// value is not above the generation a host shows is as the host shows it.
struct Frame {
    const std::uint8_t* pixels = nullptr;  // null: the machine has no adapter
    int width = 0, height = 0;
    const std::uint32_t* palette = nullptr;
    int colours = 0;
    std::uint64_t generation = 0;
    const std::uint64_t* row_generations = nullptr;
};

// The mouse driver's pointer, in screen pixels.
struct Pointer {
    bool fitted = false;  // the machine has a mouse driver
    bool shown = false;   // the driver shows the pointer now
    int x = 0, y = 0;
};

// What a sound device said when it was opened: the rate it runs at and its
// own buffer, or rate 0 and why it could not open (the machine tells the
// user).
struct DeviceOpened {
    int rate = 0;           // frames per second; 0: the device did not open
    int buffer_frames = 0;  // the device's own buffer (0: not known)
    std::string why;        // when it did not open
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
    using Opened = DeviceOpened;
    virtual ~AudioSink() = default;
    // Starts pulling from `source` at about `rate`, until close().
    virtual Opened open(int rate, AudioSource& source) = 0;
    virtual void close() = 0;
};

// The host's capture device.
class CaptureSource {
public:
    using Opened = DeviceOpened;
    virtual ~CaptureSource() = default;
    // Starts pushing into `sink` at about `rate` (the device's own rate
    // where it has one), until close().
    virtual Opened open(int rate, CaptureSink& sink) = 0;
    virtual void close() = 0;
};

// The PC, as a host sees it.
class MachinePort {
public:
    virtual Frame frame() const = 0;
    virtual Pointer pointer() const = 0;
    // The screen's 8x8 cells from (x, y) rightwards read as text in one
    // colour: a glyph of the font as its character, an empty cell as a
    // space, anything else as "?" (scripts check the screen with it).
    virtual std::string screen_text(int x, int y, int colour, int cells) const = 0;
    // The title for the host's window or page: the program's name and what
    // it has loaded ("ZEB - SPEECH.VOC").
    virtual std::string title() const = 0;

    // A keystroke into the BIOS buffer (false: the buffer is full).
    virtual bool key(std::uint8_t ascii, std::uint8_t scan) = 0;
    virtual bool key_waiting() const = 0;  // the program has a key to read
    // The pointer to screen (x, y); button 0 left, 1 right, 2 middle.
    virtual void mouse_move(int x, int y) = 0;
    virtual void mouse_button(int button, bool down) = 0;

    // Machine time.
    virtual nanoseconds now() const = 0;
    // When the machine next needs to run while the program waits: the
    // earliest deadline any of its devices has set (an interrupt due, or a
    // pace to keep while sound plays and for a moment after it has stopped,
    // until its end has been rendered: 5 ms; a host whose sound device pulls
    // at its own pace may run the machine after each pull instead); kNever
    // while only input can move it on.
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
    // window, a quit signal arrives or the script ends, it calls
    // MachinePort::request_quit().
    virtual void idle() = 0;
    // Graphics mode is entered (false: no display) or left.
    virtual bool open_display() = 0;
    virtual void close_display() {}
    // The sound devices; null where the host has none (headless).
    virtual AudioSink* audio_sink() { return nullptr; }
    virtual CaptureSource* capture_source() { return nullptr; }
};

}  // namespace pc
