// The quit signals' hold: nested holds keep the signals back until the
// outermost release, and the mask is as before after it.  (Delivery itself is
// tested against the binary, tests/e2e.)
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include "common/quit_signals.h"

namespace {

bool blocked(int signal_number) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, signal_number) == 1;
}

TEST(QuitSignals, HoldsNestAndTheOutermostReleaseEndsThem) {
    pc::QuitSignals signals;  // not installed: the hold needs no handlers
    ASSERT_FALSE(blocked(SIGTERM));
    signals.hold();
    EXPECT_TRUE(blocked(SIGTERM));
    EXPECT_TRUE(blocked(SIGHUP));
    EXPECT_TRUE(blocked(SIGINT));
    signals.hold();
    signals.release();
    EXPECT_TRUE(blocked(SIGTERM)) << "an inner release keeps the outer hold";
    signals.release();
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_FALSE(blocked(SIGINT));
    signals.release();  // one too many: no harm
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_FALSE(signals.quit_signalled());
}

}  // namespace
