// Host files: regular files only, replaced whole or not at all.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/HostFiles.h"
#include "tests/support/FileSizeLimit.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

class HostFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        directory = fs::temp_directory_path() / ("nimbrel-hostfiles-" + std::to_string(random()));
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    std::string path(const std::string& name) const { return (directory / name).string(); }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool replace(const std::string& file, const std::string& text) {
        return replaceFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    // Nothing but the names given lies in the directory (no temporary left).
    void expectOnly(std::initializer_list<std::string> names) const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(directory)) {
            ++count;
            EXPECT_NE(std::find(names.begin(), names.end(), entry.path().filename().string()), names.end())
                << entry.path();
        }
        EXPECT_EQ(count, names.size());
    }

    fs::path directory;
};

TEST_F(HostFilesTest, ReplacingKeepsPermissionsAndWritesThroughALink) {
    ASSERT_TRUE(replace(path("new"), "first"));
    EXPECT_EQ(contents(path("new")), "first");
    chmod(path("new").c_str(), 0640);
    fs::create_symlink(directory / "new", directory / "link");
    ASSERT_TRUE(replace(path("link"), "second"));
    EXPECT_EQ(contents(path("new")), "second");
    EXPECT_TRUE(fs::is_symlink(directory / "link"));
    EXPECT_EQ(fs::status(directory / "new").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expectOnly({"new", "link"});
}

// A write that fails part way (here the file-size limit) leaves the file
// that was there exactly as it was, and no temporary file behind.
TEST_F(HostFilesTest, AFailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(replace(path("kept"), "old contents"));
    bool replaced;
    {
        test::FileSizeLimit limit(4);
        replaced = replace(path("kept"), "new contents that do not fit");
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(contents(path("kept")), "old contents");
    expectOnly({"kept"});
}

// Only regular files are read or replaced: a pipe is refused at once (no
// read that waits for a writer), a folder and a missing file likewise.
TEST_F(HostFilesTest, OnlyRegularFiles) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_directory(directory / "folder");
    uint8_t buffer[8];
    for (const char* name : {"pipe", "folder", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readRegularFile(path(name), buffer, sizeof buffer), -1);
        EXPECT_FALSE(regularFileSize(path(name)));
    }
    EXPECT_FALSE(replace(path("pipe"), "x"));
    EXPECT_FALSE(replace(path("folder"), "x"));
    EXPECT_TRUE(fs::is_fifo(directory / "pipe"));
    EXPECT_TRUE(fs::is_directory(directory / "folder"));

    ASSERT_TRUE(replace(path("file"), "0123456789"));
    EXPECT_EQ(regularFileSize(path("file")), 10u);
    EXPECT_EQ(readRegularFile(path("file"), buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), "01234567");
}

}  // namespace
}  // namespace nimbrel
