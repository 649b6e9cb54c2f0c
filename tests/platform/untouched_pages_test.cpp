// Untouched pages: a page never written or read is told apart from one that
// was, block by block, for blocks that are pages and for blocks that straddle
// them.

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/UntouchedPages.h"
#include "tests/support/FreshMemory.h"

namespace nimbrel::test {
namespace {

TEST(UntouchedPages, APageWrittenOrReadIsTouchedAndTheOthersAreNot) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    FreshMemory block(16 * page);
    ASSERT_NE(block.bytes, nullptr);
    if (untouchedBlocks(block.bytes, block.size, page).empty()) GTEST_SKIP() << "the host does not tell";
    block.bytes[3 * page + 17] = 1;
    volatile uint8_t read = block.bytes[9 * page];
    (void)read;

    std::vector<uint8_t> pages = untouchedBlocks(block.bytes, block.size, page);
    ASSERT_EQ(pages.size(), 16u);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], i != 3 && i != 9) << "page " << i;

    // Blocks of a page that start 100 bytes in: each lies on two pages.
    std::vector<uint8_t> straddling = untouchedBlocks(block.bytes + 100, block.size - 100, page);
    ASSERT_EQ(straddling.size(), 16u);  // the last one short
    for (size_t i = 0; i < straddling.size(); ++i)
        EXPECT_EQ(straddling[i], i != 2 && i != 3 && i != 8 && i != 9) << "block " << i;

    // Blocks of four pages, the last of a single page.
    std::vector<uint8_t> large = untouchedBlocks(block.bytes, 13 * page, 4 * page);
    EXPECT_EQ(large, (std::vector<uint8_t>{0, 1, 0, 1}));
}

TEST(UntouchedPages, NothingToLookAtGivesNothing) {
    uint8_t byte = 0;
    EXPECT_TRUE(untouchedBlocks(&byte, 0, 4096).empty());
    EXPECT_TRUE(untouchedBlocks(&byte, 1, 0).empty());
}

}  // namespace
}  // namespace nimbrel::test
