#include "core/translator/HostFeatures.h"

#include <xbyak/xbyak_util.h>

#include <atomic>

namespace nimbrel {

namespace {

// Set by tests before they make the machines they run; read as blocks are
// translated.
std::atomic<uint32_t> allowedFeatures{AllHostFeatures};
std::atomic<uint64_t> noes[2];  // by HostFeature

bool hostHasAtAll(HostFeature f) {
    static const Xbyak::util::Cpu cpu;
    return f == HostFeature::Sse41 ? cpu.has(Xbyak::util::Cpu::tSSE41) : cpu.has(Xbyak::util::Cpu::tBMI2);
}

}  // namespace

bool hostHas(HostFeature f) {
    if ((allowedFeatures.load(std::memory_order_relaxed) & hostFeatureBit(f)) && hostHasAtAll(f)) return true;
    noes[size_t(f)].fetch_add(1, std::memory_order_relaxed);
    return false;
}

uint64_t choicesWithout(HostFeature f) { return noes[size_t(f)].load(std::memory_order_relaxed); }

void allowHostFeatures(uint32_t features) { allowedFeatures.store(features, std::memory_order_relaxed); }

}  // namespace nimbrel
