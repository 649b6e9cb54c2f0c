/*
 * Looks up an installed file by trying a fixed list of paths in order, so an earlier place shadows
 * a later one; the variant with a fallback builds on the same search.
 */
#include "machine/DataFiles.h"

#include <filesystem>
#include <vector>

#ifndef NIMBREL_DATA_DIR
#define NIMBREL_DATA_DIR "/usr/local/share/nimbrel"
#endif

namespace nimbrel {

std::string findDataFile(const std::string& relative) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> candidates = {relative};
    // When the link cannot be read, the two places relative to the executable are skipped and the
    // search goes on.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        candidates.push_back(exe.parent_path() / relative);
        candidates.push_back(exe.parent_path().parent_path() / "share/nimbrel" / relative);
    }
    candidates.push_back(fs::path(NIMBREL_DATA_DIR) / relative);
    for (const fs::path& c : candidates)
        if (fs::is_regular_file(c, ec)) return c.string();
    return {};
}

std::string dataFileOrName(const std::string& relative) {
    std::string found = findDataFile(relative);
    return found.empty() ? relative : found;
}

}  // namespace nimbrel
