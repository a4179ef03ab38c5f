// The numbers of the command line.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tagreach/TagReach.h"

// Converts text as strtod does (leading blanks skipped, decimal, exponent and
// hexadecimal forms); true only when the number takes the whole text, blanks
// after it aside, and is finite. value is set only on true.
bool ParseNumberArgument(const char* text, double& value) {
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  if (end == text) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0' || !std::isfinite(number)) return false;
  value = number;
  return true;
}
