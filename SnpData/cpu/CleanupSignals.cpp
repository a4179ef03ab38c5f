/*
 * Blocks four signals in the calling thread's mask and counts nested holds per thread.
 */
#include "SnpData/cpu/CleanupSignals.h"

#include <pthread.h>

namespace orvsnp {

const int CLEANUP_SIGNALS[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

namespace {

// How many CCleanupSignalsHeld this thread is within.
thread_local int signalsHeldDepth = 0;

}  // namespace

CCleanupSignalsHeld::CCleanupSignalsHeld() {
  ++signalsHeldDepth;
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : CLEANUP_SIGNALS) sigaddset(&held, signalNumber);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

CCleanupSignalsHeld::~CCleanupSignalsHeld() {
  // Puts back the mask found on entry instead of unblocking, so ending a nested hold leaves the
  // signals blocked.
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  --signalsHeldDepth;
}

bool CleanupSignalsHeldHere() { return signalsHeldDepth > 0; }

}  // namespace orvsnp
