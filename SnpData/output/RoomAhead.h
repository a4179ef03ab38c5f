// Disk room taken for a long report ahead of its text. A write into room
// taken beforehand skips the file system's reckoning of delayed allocation,
// page by page (a fifth of the cost of writing a long table into ext4), and
// the room is taken in large steps; what is left beyond the text is given
// back when the report is finished. Where the file system takes no room
// ahead (or the disk is full), the report is written as it always was.
#pragma once

#include <cstdint>

namespace orvsnp {

class CRoomAhead {
 public:
  // Takes room in the file open as fd up to end at least, where it can:
  // called before its text up to end is written.
  void Reach(int fd, std::uint64_t end);
  // Gives back the room taken beyond size, the length of the finished text;
  // false when the file refuses.
  bool GiveBackBeyond(int fd, std::uint64_t size);

 private:
  std::uint64_t taken_ = 0;  // room taken from 0 to taken_
  bool refused_ = false;
};

}  // namespace orvsnp
