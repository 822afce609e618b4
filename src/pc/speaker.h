// The PC speaker, as sound() and nosound() drive it: channel 2 of the timer
// divides its 1,193,182 Hz clock by a 16-bit divisor and the speaker plays
// the square wave.  The tone goes to its channel of the mixer.
#pragma once

#include <cstddef>

#include "audio_mixer.h"
#include "machine_clock.h"
#include "port_bus.h"

namespace pc {

class Speaker : public Device {
public:
    static constexpr double kTimerClock = 1193182.0;

    // The tone plays into `channel`; `clock` is its time.
    Speaker(MachineClock& clock, ToneChannel& channel);
    ~Speaker() override;

    // A tone of about `hz` (the nearest the divisor gives); 0 is silence.
    void sound(unsigned hz);
    void nosound();

    bool on() const { return hz_ > 0; }
    double frequency() const { return hz_; }  // as played; 0 when silent

private:
    MachineClock& clock_;
    ToneChannel& channel_;
    std::size_t deadline_;  // while the tone plays, the machine keeps the sound's pace
    double hz_ = 0;
};

}  // namespace pc
