// Executable memory: the two views of the same pages, starting where they
// were asked to in their first page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/ExecutableMemory.h"

namespace nimbrel::test {
namespace {

TEST(ExecutableMemory, BothViewsStartAtTheOffsetAndHoldTheSameBytes) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (size_t offset : {size_t(0), size_t(64), page + 64, 3 * page}) {
        SCOPED_TRACE(offset);
        ExecutableMemory m;
        ASSERT_TRUE(m.map(10000, offset)) << m.why();
        EXPECT_GE(m.size(), 10000u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.writable()) % page, offset % page);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m.executable()) % page, offset % page);
        std::memcpy(m.writable(), "first", 5);
        std::memcpy(m.writable() + m.size() - 4, "last", 4);
        EXPECT_EQ(std::memcmp(m.executable(), "first", 5), 0);
        EXPECT_EQ(std::memcmp(m.executable() + m.size() - 4, "last", 4), 0);
        EXPECT_EQ(m.executableOf(m.writable() + 77), m.executable() + 77);
    }
}

}  // namespace
}  // namespace nimbrel::test
