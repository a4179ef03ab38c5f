// Runs a program other than tagreach (the converter, the plot script) the way
// RunBinary runs tagreach: in a directory, capturing its streams and status.
#pragma once

#include <string>
#include <vector>

#include "RunBinary.h"

// Runs the program at `path` with args in workDir; argv[0] is shownName.
RunResult RunProgram(const std::string& path, const std::string& shownName,
                     const std::string& workDir, const std::vector<std::string>& args);

// True when an executable of this name is found on PATH.
bool OnPath(const std::string& command);
