// The PC speaker, as sound() and nosound() drive it: channel 2 of the timer
// divides its 1,193,182 Hz clock by a 16-bit divisor and the speaker plays
// the square wave.  The tone goes to its channel of the mixer.
#pragma once

#include "audio_mixer.h"
#include "machine.h"
#include "port_bus.h"

namespace pc {

class Speaker : public Device {
public:
    static constexpr double kTimerClock = 1193182.0;

    // The tone plays into `channel`; `machine` is its clock.
    Speaker(Machine& machine, ToneChannel& channel) : machine_(machine), channel_(channel) {}

    // A tone of about `hz` (the nearest the divisor gives); 0 is silence.
    void sound(unsigned hz);
    void nosound();

    bool on() const { return hz_ > 0; }
    double frequency() const { return hz_; }  // as played; 0 when silent

private:
    Machine& machine_;
    ToneChannel& channel_;
    double hz_ = 0;
};

}  // namespace pc
