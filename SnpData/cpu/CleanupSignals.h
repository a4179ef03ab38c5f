// The signals that end a run early and remove its temporary reports
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE), and holding them back on a thread. The
// workers start with them held, so that their handler runs on the calling
// thread; the report files hold them while a temporary file and its list
// change together (output/PendingReports.h installs the handler).
#pragma once

#include <signal.h>

#include <cstddef>

namespace orvsnp {

// SIGPIPE too: a run whose standard output is a pipe closed early (| head)
// still ends by SIGPIPE, without leaving its temporary files.
extern const int CLEANUP_SIGNALS[4];

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE back on this thread while it lives (they
// come after): a temporary file and the list change together, and reports
// that belong together are put in place together.
class CCleanupSignalsHeld {
 public:
  CCleanupSignalsHeld();
  ~CCleanupSignalsHeld();
  CCleanupSignalsHeld(const CCleanupSignalsHeld&) = delete;
  CCleanupSignalsHeld& operator=(const CCleanupSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// True while this thread is within a CCleanupSignalsHeld.
bool CleanupSignalsHeldHere();

}  // namespace orvsnp
