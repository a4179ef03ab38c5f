// The scan of the common form of allele codes, a space and a single digit
// each, by vector kernels: sixteen or thirty-two codes at a time where the
// CPU has AVX2 or AVX-512, four at a time in plain C++ otherwise.
#pragma once

#include <cstddef>

#include "SnpData/cpu/KernelChoice.h"

namespace orvsnp {
namespace fast {

/*
 * The number n of codes read from the bytes at p (end is the end of the
 * range): the largest n up to count for which bytes 2i and 2i + 1 of p are a
 * space and a digit for every i below n, and byte 2n lies before end and is
 * a blank. The values of the n digits go to values[0] to values[n - 1]; the
 * other entries of values up to count may be written as well. Each of these
 * codes is what a number extraction would read after the space: one digit
 * ended by a blank.
 */
std::size_t ScanSpacedDigits(const unsigned char* p, const unsigned char* end, char* values,
                             std::size_t count);
// The same with the kernel of a chosen level; precondition (checked): this
// CPU runs it.
std::size_t ScanSpacedDigits(const unsigned char* p, const unsigned char* end, char* values,
                             std::size_t count, KernelLevel level);

// The level of the kernel that scans the codes in this run, for --version.
const char* CodeScanKernelName();

// For tests that run whole readings at each level, one at a time: the level
// whose kernel ScanSpacedDigits runs from now on (precondition, checked:
// this CPU runs it); returns the level it ran before.
KernelLevel SetCodeScanLevel(KernelLevel level);

}  // namespace fast
}  // namespace orvsnp
