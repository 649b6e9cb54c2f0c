#pragma once
// The host's instruction set extensions the generated code uses when the
// host has them, each with code for hosts without it. Tests turn them off
// to run that code on a host that has them. The choice is made as a block
// is translated: the code runs without asking.

#include <cstdint>

namespace nimbrel {

enum class HostFeature : uint8_t { Sse41, Bmi2 };
constexpr uint32_t hostFeatureBit(HostFeature f) { return 1u << uint32_t(f); }
constexpr uint32_t AllHostFeatures = hostFeatureBit(HostFeature::Sse41) | hostFeatureBit(HostFeature::Bmi2);

// Whether the host has f and it is allowed.
bool hostHas(HostFeature f);

// For tests: how many times hostHas(f) has answered no in this process,
// that is, how often the translation chose the code for hosts without f.
uint64_t choicesWithout(HostFeature f);

// For tests: the features (hostFeatureBit) the blocks translated from now on
// may use, of those the host has; all of them unless changed. Blocks already
// translated keep their code.
void allowHostFeatures(uint32_t features);

}  // namespace nimbrel
