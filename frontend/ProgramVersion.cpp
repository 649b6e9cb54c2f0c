/*
 * Joins a program's name to the version string that the build defines.
 */
#include "frontend/ProgramVersion.h"

#ifndef NIMBREL_VERSION
#error "NIMBREL_VERSION is set by the build from the project's version"
#endif

namespace nimbrel {

std::string versionLine(const std::string& program) { return program + " " NIMBREL_VERSION "\n"; }

}  // namespace nimbrel
