#pragma once
// Memory a program never touched. Zeroed memory from the host (calloc of a
// large block) is mapped page by page on first touch, and reading such a
// page to find that it is zero maps it: a few milliseconds for every tens of
// megabytes. The host's page table says which pages were never touched, so
// that those who look at the whole block (snapshots, hashes, images) can
// take them as zero without reading them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nimbrel {

// One flag for each `blockSize` bytes of the block at `memory` (the last
// may be short): 1 when no host page under it was ever touched, so that it
// reads as zero. Empty when the host cannot tell: then every block counts as
// touched. For private memory only (anonymous or zeroed by the allocator);
// nothing may write the block meanwhile.
std::vector<uint8_t> untouchedBlocks(const void* memory, size_t size, size_t blockSize);

}  // namespace nimbrel
