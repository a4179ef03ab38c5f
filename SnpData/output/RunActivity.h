// What the run is doing, for the message of a failure that has no words of
// its own (memory running out): "out of memory while reading panel.ped".
//
//   {
//     orvsnp::CActivity activity("reading " + pedFile);
//     panel.Read(pedFile, infoFile);
//   }
//
// Activities nest; a failure unwinding out of one records the innermost, for
// FailedActivity once the failure has been caught. Set on the calling thread
// of a run only.
#pragma once

#include <string>

namespace orvsnp {

class CActivity {
 public:
  explicit CActivity(const std::string& what);
  ~CActivity();
  CActivity(const CActivity&) = delete;
  CActivity& operator=(const CActivity&) = delete;

 private:
  int uncaughtAtStart_;
};

// The innermost activity a failure left, or "" when it left none.
std::string FailedActivity();

}  // namespace orvsnp
