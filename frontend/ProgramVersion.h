#pragma once
// The version both programs report with --version: the build's project
// version.

#include <string>

namespace nimbrel {

// "PROGRAM VERSION\n", for instance "nimbrel-run 0.9.0\n".
std::string versionLine(const std::string& program);

}  // namespace nimbrel
