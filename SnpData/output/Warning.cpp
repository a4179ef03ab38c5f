// The one way the library and the programs warn: a line on standard error.
#include <iostream>
#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {

void Warn(const std::string& text) {
  const std::string line = text + "\n";
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
}

}  // namespace orvsnp
