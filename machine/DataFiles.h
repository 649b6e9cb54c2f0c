#pragma once
// Where the programs find the files installed with them (CharData, ROMs).

#include <string>

namespace nimbrel {

// The first existing regular file among: `relative` in the working
// directory, beside the executable, in ../share/nimbrel next to it, and in
// the installation's data directory. Empty when none exists.
std::string findDataFile(const std::string& relative);

// Like findDataFile, but falls back to `relative` itself, so a missing file
// is reported under its plain name.
std::string dataFileOrName(const std::string& relative);

}  // namespace nimbrel
