/*
 * Builds one phrase by walking the size table and reading each value through the row's member
 * pointer.
 */
#include "frontend/MachineSizes.h"

namespace nimbrel {

std::string describeSizes(const MachineConfig& sizes) {
    std::string text;
    for (size_t i = 0; i < machineSizes.size(); ++i) {
        const MachineSize& size = machineSizes[i];
        int32_t value = sizes.*size.field;
        text += i == 0 ? "" : i + 1 == machineSizes.size() ? " and " : ", ";
        text += std::to_string(value) + (size.kilobytes ? "k " : " ") + size.noun;
        // Kilobyte sizes take no plural; 0 gives "0 processors".
        if (!size.kilobytes && value != 1) text += "s";
    }
    return text;
}

}  // namespace nimbrel
