#include <malloc.h>

#include "tagreach/TagReach.h"

namespace {

// Each growth of a heap of the allocator takes the process's address-space
// lock, which the page faults of every other thread wait for; with the
// workers allocating and touching side by side, heaps grow 64 MB at a time,
// so that this is rare. Untouched room costs no memory.
const int HEAP_GROWTH_PAD = 64 << 20;

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TOP_PAD, HEAP_GROWTH_PAD);
  return RunTagreach(argc, argv);
}
