/*
 * Reads, measures and replaces files by path, and resolves names against a folder. A read checks
 * the file type twice, first by name and then on the open descriptor. A replacement runs through
 * createTemporary, writeAll, close and rename in that order, so the target name leads to either
 * the old contents or all of the new ones. confineToFolder opens nothing: it resolves the name and
 * compares the result with the folder.
 */
#include "platform/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>

namespace nimbrel {

namespace fs = std::filesystem;

namespace {

bool isRegular(const std::string& path, struct stat& info) {
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Writes all of `data`, retrying after interruptions and short writes.
bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// A temporary file beside `target`, created exclusively: its descriptor and
// name, or -1.
int createTemporary(const std::string& target, std::string& name) {
    // Shared by all threads; together with the process id it gives each attempt a different name.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another attempt; other errors would most likely
        // repeat, so they end the search at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

int64_t readRegularFile(const std::string& path, uint8_t* destination, size_t capacity) {
    struct stat info {};
    if (!isRegular(path, info)) return -1;
    // Non-blocking: should the name be swapped for a pipe meanwhile, opening
    // it does not wait, and the check below refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size_t total = 0;
    while (total < capacity) {
        ssize_t n = ::read(fd, destination + total, capacity - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += size_t(n);
    }
    ::close(fd);
    return int64_t(total);
}

FileKind fileKind(const std::string& path) {
    struct stat info;
    // Only ENOENT counts as missing: a path that runs through a regular file fails with ENOTDIR
    // and is Other.
    if (stat(path.c_str(), &info) != 0) return errno == ENOENT ? FileKind::Missing : FileKind::Other;
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

std::optional<uint64_t> regularFileSize(const std::string& path) {
    struct stat info {};
    if (!isRegular(path, info)) return std::nullopt;
    return uint64_t(info.st_size);
}

bool replaceFile(const std::string& path, const uint8_t* data, size_t size) {
    if (path.empty()) return false;
    // An existing file is replaced where it really lies (a symbolic link
    // keeps pointing at it) and keeps its permissions.
    struct stat info {};
    std::string target = path;
    bool exists = stat(path.c_str(), &info) == 0;
    if (exists) {
        if (!S_ISREG(info.st_mode)) return false;
        std::error_code ec;
        // Resolving links first puts the temporary file in the real file's folder, so the rename
        // replaces that file and not the link.
        fs::path real = fs::canonical(path, ec);
        if (ec) return false;
        target = real.string();
    }
    std::string temporary;
    int fd = createTemporary(target, temporary);
    if (fd < 0) return false;
    // The temporary file was created with mode 0666 less the umask, so an existing file's
    // permission bits are copied over; 07777 drops the file-type bits.
    bool written = writeAll(fd, data, size) && (!exists || fchmod(fd, info.st_mode & 07777) == 0);
    // close comes first in the condition so that it runs even after a failed write; its own
    // failure also counts, since some write errors surface only there.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

ConfinedName confineToFolder(const std::string& folder, const std::string& name) {
    if (name.empty()) return {{}, "the name is empty"};
    fs::path given(name);
    for (const fs::path& part : given)
        if (part == "..") return {{}, "the name goes up a folder"};
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return {{}, "the host files folder cannot be found"};
    // The weak form accepts a path whose last parts don't exist yet, so a file still to be created
    // can be named.
    fs::path resolved = fs::weakly_canonical(given.is_absolute() ? given : root / given, ec);
    if (ec) return {{}, "the name cannot be resolved"};
    // Compares whole components, not characters: with root /a/b, /a/b/f passes, /a/bc/f stops at
    // "bc" and is refused, and /a/b itself is refused because nothing follows the root.
    auto [rootEnd, nameAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd != root.end() || nameAt == resolved.end()) return {{}, "it lies outside the host files folder"};
    struct stat info {};
    if (stat(resolved.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {{}, "it is not a regular file"};
    return {resolved.string(), nullptr};
}

}  // namespace nimbrel
