// The PC speaker and the run-time library's sound() and nosound().
#include "speaker.h"

#include "dos.h"
#include "machine.h"
#include "runtime_context.h"
#include "scheduler.h"

namespace pc {

Speaker::Speaker(MachineClock& clock, ToneChannel& channel)
    : clock_(clock), channel_(channel), deadline_(clock.scheduler().add_deadline()) {}

Speaker::~Speaker() { clock_.scheduler().clear_deadline(deadline_); }

void Speaker::sound(unsigned hz) {
    if (hz == 0) {  // no divisor gives it: silence rather than a division by zero
        nosound();
        return;
    }
    unsigned divisor = static_cast<unsigned>(kTimerClock / hz);
    if (divisor == 0) divisor = 1;
    if (divisor > 0xFFFF) divisor = 0xFFFF;  // the lowest tone the timer makes
    hz_ = kTimerClock / divisor;
    clock_.scheduler().set_deadline(deadline_, kNever, kSoundPace);
    channel_.tone(clock_.now(), hz_);
}

void Speaker::nosound() {
    if (hz_ == 0) return;
    hz_ = 0;
    clock_.scheduler().clear_deadline(deadline_);
    channel_.tone(clock_.now(), 0);
}

}  // namespace pc

namespace zeb {

void sound(unsigned frequency) {
    if (!pc::RuntimeContext::instance().has_machine()) return;
    pc::Machine& machine = pc::RuntimeContext::instance().machine();
    machine.sync();
    if (pc::Speaker* speaker = machine.speaker()) speaker->sound(frequency);
}

void nosound() {
    if (!pc::RuntimeContext::instance().has_machine()) return;
    pc::Machine& machine = pc::RuntimeContext::instance().machine();
    machine.sync();
    if (pc::Speaker* speaker = machine.speaker()) speaker->nosound();
}

}  // namespace zeb
