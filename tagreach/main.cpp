#include <malloc.h>
#include <sys/resource.h>

#include "tagreach/TagReach.h"

namespace {

// Each growth of a heap of the allocator takes the process's address-space
// lock, which the page faults of every other thread wait for; with the
// workers allocating and touching side by side, heaps grow 64 MB at a time,
// so that this is rare. Untouched room costs no memory.
const int HEAP_GROWTH_PAD = 64 << 20;

bool AddressSpaceLimited() {
  struct rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

int main(int argc, char** argv) {
  // Under an address-space limit (`ulimit -v`, a scheduler's h_vmem), room
  // reserved and never touched counts as used: every thread allocates from
  // the one heap, which grows by what is needed, instead of a 64 MB heap per
  // thread, so that the room a run needs barely grows with its CPUs.
  if (AddressSpaceLimited())
    mallopt(M_ARENA_MAX, 1);
  else
    mallopt(M_TOP_PAD, HEAP_GROWTH_PAD);
  return RunTagreach(argc, argv);
}
