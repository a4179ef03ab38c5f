// libFuzzer target: the .ped/.info reader on arbitrary bytes (see FuzzDrivers.h).
#include <cstddef>
#include <cstdint>

#include "FuzzDrivers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzdrivers::RunFuzzInput(&fuzzdrivers::DriveLinkageReader, data, size);
}
