#include "SnpData/output/RoomAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace orvsnp {

namespace {

// Short reports take no room ahead.
const std::uint64_t FIRST_ROOM_AT_BYTES = std::uint64_t(8) << 20;
const std::uint64_t ROOM_STEP_BYTES = std::uint64_t(64) << 20;

}  // namespace

void CRoomAhead::Reach(int fd, std::uint64_t end) {
  if (refused_ || end < FIRST_ROOM_AT_BYTES || end <= taken_) return;
  const std::uint64_t from = std::max(taken_, end - std::min(end, FIRST_ROOM_AT_BYTES));
  // The length stays that of the text written (FALLOC_FL_KEEP_SIZE).
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(end - from + ROOM_STEP_BYTES)) != 0) {
    refused_ = true;
    return;
  }
  taken_ = end + ROOM_STEP_BYTES;
}

bool CRoomAhead::GiveBackBeyond(int fd, std::uint64_t size) {
  if (taken_ <= size) return true;
  taken_ = 0;
  // A file cut to its own length gives back the room beyond it.
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

}  // namespace orvsnp
