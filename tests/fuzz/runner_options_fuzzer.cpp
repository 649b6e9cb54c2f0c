// Random command lines for the runner: arguments separated by NUL bytes.
// Every line is either refused with a message or parsed into options that
// keep the runner's limits.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runner/RunnerOptions.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    std::string error;
    std::optional<RunnerOptions> o = parseRunnerOptions(args, error);
    if (!o) {
        if (error.empty()) std::abort();  // refused without saying why
        return 0;
    }
    if (o->roms.size() > RomRowCount) std::abort();
    for (const RomRow& row : o->roms)
        if (row.path.empty() || row.path.size() > RomPathCapacity || !row.enabled) std::abort();
    if (o->instructions && uint64_t(std::max(o->config.processorCount - 1, 0)) * o->stagger > *o->instructions)
        std::abort();  // a stagger that would idle past the budget
    if (!(o->seconds >= 0)) std::abort();
    return 0;
}
