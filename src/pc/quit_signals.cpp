// The quit signals: a flag for the host, and the files to remove when a
// second signal ends the process at once.
#include "quit_signals.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pc {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSlots = 8;

std::atomic<int> g_received{0};
struct sigaction g_old[3];
bool g_installed = false;

// Written by the main flow, read by the handler: a slot's path is complete
// before `used` is set, and `used` is cleared before the path changes.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};
Slot g_slots[kSlots];

extern "C" void on_quit_signal(int signal_number) {
    if (g_received.fetch_add(1) == 0) return;
    // The second one: nothing waits for the program any longer.
    for (Slot& slot : g_slots)
        if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.path);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    // Delivered, with its default action, when this handler returns.
    raise(signal_number);
}

void quit_set(sigset_t& set) {
    sigemptyset(&set);
    for (int s : kQuitSignals) sigaddset(&set, s);
}

}  // namespace

QuitSignals::QuitSignals() {
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    quit_set(action.sa_mask);  // one handler at a time
    for (int i = 0; i < 3; ++i) sigaction(kQuitSignals[i], &action, &g_old[i]);
    g_installed = true;
}

QuitSignals::~QuitSignals() {
    if (!g_installed) return;
    for (int i = 0; i < 3; ++i) sigaction(kQuitSignals[i], &g_old[i], nullptr);
    g_installed = false;
}

bool quit_signal_received() { return g_received.load() > 0; }

int remove_on_kill(const char* host_path) {
    if (!host_path || std::strlen(host_path) >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used.load(std::memory_order_relaxed)) continue;
        std::strcpy(slot.path, host_path);
        slot.used.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void forget_on_kill(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(false, std::memory_order_release);
}

QuitSignalsHeld::QuitSignalsHeld() {
    sigset_t set;
    quit_set(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

QuitSignalsHeld::~QuitSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace pc
