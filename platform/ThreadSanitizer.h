#pragma once
// What ThreadSanitizer is told about memory that threads share on purpose
// without synchronising: emulated memory, which the emulated processors, the
// OS layer and the screen read and write as the emulated programs decide
// (their own races are theirs, not the emulator's). Nothing in other builds.

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define NIMBREL_TSAN_ACTIVE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIMBREL_TSAN_ACTIVE 1
#endif
#endif

#ifdef NIMBREL_TSAN_ACTIVE
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* address, size_t size,
                                        const char* description);
#endif

namespace nimbrel {

// Races on [address, address + size) are not reported.
inline void shareWithoutSynchronising([[maybe_unused]] const volatile void* address, [[maybe_unused]] size_t size,
                                      [[maybe_unused]] const char* what) {
#ifdef NIMBREL_TSAN_ACTIVE
    AnnotateBenignRaceSized(__FILE__, __LINE__, address, size, what);
#endif
}

}  // namespace nimbrel
