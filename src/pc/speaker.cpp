// The PC speaker and the run-time library's sound() and nosound().
#include "speaker.h"

#include "dos.h"

namespace pc {

void Speaker::sound(unsigned hz) {
    if (hz == 0) {  // no divisor gives it: silence rather than a division by zero
        nosound();
        return;
    }
    unsigned divisor = static_cast<unsigned>(kTimerClock / hz);
    if (divisor == 0) divisor = 1;
    if (divisor > 0xFFFF) divisor = 0xFFFF;  // the lowest tone the timer makes
    hz_ = kTimerClock / divisor;
    channel_.tone(machine_.now(), hz_);
}

void Speaker::nosound() {
    if (hz_ == 0) return;
    hz_ = 0;
    channel_.tone(machine_.now(), 0);
}

}  // namespace pc

namespace zeb {

void sound(unsigned frequency) {
    if (!pc::Machine::has_current()) return;
    pc::Machine& machine = pc::Machine::current();
    machine.sync();
    if (pc::Speaker* speaker = machine.speaker()) speaker->sound(frequency);
}

void nosound() {
    if (!pc::Machine::has_current()) return;
    pc::Machine& machine = pc::Machine::current();
    machine.sync();
    if (pc::Speaker* speaker = machine.speaker()) speaker->nosound();
}

}  // namespace zeb
