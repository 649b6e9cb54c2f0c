// Reading memory the host never mapped: the runs, the state hash and a
// machine image give the same as for a copy of the memory, and leave the
// untouched pages untouched.

#include <gtest/gtest.h>

#include "machine/MemoryRuns.h"
#include "machine/StateHash.h"
#include "tests/support/FreshMemory.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// A block fresh from the host with every third page of it written, and a
// copy of it made apart (reading the block would touch it).
struct PartlyWritten : FreshMemory {
    explicit PartlyWritten(size_t size) : FreshMemory(size), copy(size) {
        if (!bytes) return;
        for (size_t at = 0; at < size; at += 3 * RunPageSize)
            bytes[at + at % 4000] = copy[at + at % 4000] = uint8_t(at / RunPageSize + 1);
    }
    // Whether the pages not written are still untouched, where the host
    // tells.
    bool untouchedStayed() const {
        std::vector<uint8_t> now = untouchedBlocks(bytes, size, RunPageSize);
        if (now.empty()) return true;
        for (size_t i = 0; i < now.size(); ++i)
            if (i % 3 != 0 && now[i] == 0) return false;
        return true;
    }
    std::vector<uint8_t> copy;
};

TEST(MemoryRuns, ReadersSeeWhatACopySeesWithoutTouchingTheRest) {
    TestMachine t(smallConfig(2));
    Machine& m = *t.machine;
    PartlyWritten block(m.memorySize());
    ASSERT_NE(block.bytes, nullptr);
    ASSERT_EQ(m.memorySize() % RunPageSize, 0u);

    // 100 bytes short of whole pages: the last run is short.
    std::vector<uint8_t> seen;
    forEachRun(block.bytes, block.size - 100,
               [&](const uint8_t* data, size_t length) { seen.insert(seen.end(), data, data + length); });
    EXPECT_EQ(seen, std::vector<uint8_t>(block.copy.begin(), block.copy.end() - 100));
    EXPECT_TRUE(block.untouchedStayed());

    std::array<RegisterFile, 2> files{registerFile(t.cpu(1)), registerFile(t.cpu(2))};
    EXPECT_EQ(stateHash(files, block.bytes, block.size), stateHash(files, block.copy.data(), block.size));
    EXPECT_TRUE(block.untouchedStayed());

    MachineImage image = captureImage(m, {}, [](const uint8_t*, size_t) {});
    std::vector<uint8_t> file = encodeImage(image, block.bytes);
    EXPECT_TRUE(block.untouchedStayed());
    MachineImage back;
    std::string error;
    ASSERT_TRUE(decodeImage(file.data(), file.size(), back, error)) << error;
    EXPECT_EQ(back.memory, block.copy);
}

}  // namespace
}  // namespace nimbrel::test
