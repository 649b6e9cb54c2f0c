/*
 * Keeps recent trace lines in a fixed ring that any thread may add to. A line passes its
 * category's atomic filter without locking, then store stamps it and overwrites the oldest slot
 * under the mutex. Readers walk the ring backwards from lastSlot under the same mutex, and lines
 * and texts reverse the result into reading order.
 */
#include "platform/TraceLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace nimbrel {

namespace {

TimeOfDay localTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form is needed because several threads may trace at once, and plain localtime
    // shares one static result.
    localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

struct FilterNotice {
    const char* traced;
    const char* ignored;
};

// Indexed by category, so the rows must stay in the order of TraceCategory 0 to 4.
constexpr FilterNotice filterNotices[FilteredCategoryCount] = {
    {"Emulator errors now traced", "Emulator errors now ignored"},
    {"Acorn errors now traced", "Acorn errors now ignored"},
    {"Acorn traces now traced", "Acorn traces now ignored"},
    {"Miscellaneous now traced", "Miscellaneous now ignored"},
    {"Acorn hardware now traced", "Acorn hardware now ignored"},
};

}  // namespace

void formatTimeOfDay(TimeOfDay t, char* out) {
    const int parts[3] = {t.hour, t.minute, t.second};
    for (int i = 0; i < 3; ++i) {
        // Keeps each part at two digits so that the fixed layout holds: 7 becomes "07", 123
        // becomes "23" and a negative value "00".
        int v = parts[i] < 0 ? 0 : parts[i] % 100;
        out[i * 3] = char('0' + v / 10);
        out[i * 3 + 1] = char('0' + v % 10);
        out[i * 3 + 2] = i < 2 ? ':' : '\0';
    }
}

TraceLog::TraceLog(Clock clockFunction) : clock(clockFunction ? clockFunction : localTimeOfDay) {
    for (auto& f : filters) f.store(1, std::memory_order_relaxed);
    // Zero-initialised slots would read as category 0, so clear marks them empty with -1. Setting
    // lastSlot to 99 afterwards makes the first store wrap round to slot 0.
    clear();
    lastSlot = TraceSlotCount - 1;
    store(-1, Always, "Trace Window has initialised");
}

bool TraceLog::filter(int category) const {
    if (category == Always) return true;
    if (category < 0 || category >= FilteredCategoryCount) return false;
    return filters[category].load(std::memory_order_relaxed) == 1;
}

void TraceLog::toggleFilter(int category) {
    if (category < 0 || category >= FilteredCategoryCount) return;
    int now = 1 - filters[category].load(std::memory_order_relaxed);
    filters[category].store(now, std::memory_order_relaxed);
    // Logged as Always, so the notice appears even when its own category has just been switched
    // off.
    trace(-1, Always, now ? filterNotices[category].traced : filterNotices[category].ignored);
}

void TraceLog::trace(int source, int category, std::string_view text) {
    if (!filter(category)) return;
    store(source, category, text);
}

void TraceLog::tracef(int source, int category, const char* format, ...) {
    // Tested before formatting, so a filtered line costs only an atomic load.
    if (!filter(category)) return;
    // As large as a slot's text, so vsnprintf cuts at the same 127 characters as store does.
    char buffer[TraceTextLength + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    store(source, category, buffer);
}

void TraceLog::store(int source, int category, std::string_view text) {
    // Read before locking, so the clock function never runs under the mutex. Two threads may thus
    // store their lines in the opposite order to their times.
    TimeOfDay now = clock();
    std::lock_guard lock(traceMutex);
    int slot = lastSlot + 1;
    if (slot >= TraceSlotCount) slot = 0;
    TraceSlot& s = slots[slot];
    formatTimeOfDay(now, s.time);
    // A text of 200 characters copies 127, and the terminator goes to index 127, the last byte of
    // the slot.
    size_t n = text.size() < TraceTextLength ? text.size() : TraceTextLength;
    std::memcpy(s.text, text.data(), n);
    s.text[n] = '\0';
    lastSlot = slot;
    s.source = source;
    s.category = category;
    ++accepted;
}

void TraceLog::clear() {
    std::lock_guard lock(traceMutex);
    // Neither lastSlot nor accepted is reset: writing goes on from the same place in the ring, and
    // readers can still compare counts across a clear.
    for (TraceSlot& s : slots) s = TraceSlot{{}, {}, -1, -1};
}

uint64_t TraceLog::acceptedCount() const {
    std::lock_guard lock(traceMutex);
    return accepted;
}

const char* TraceLog::categoryName(int category) {
    switch (category) {
    case EmulatorErrors: return "EmulatorErrors";
    case AcornErrors: return "AcornErrors";
    case AcornTraces: return "AcornTraces";
    case Miscellaneous: return "Miscellaneous";
    case AcornHardware: return "AcornHardware";
    case Always: return "Always";
    default: return "?";
    }
}

std::vector<std::string> TraceLog::lines() const {
    std::vector<std::string> out;
    // The callback runs with traceMutex held, so it must not trace or call another locking method
    // of this log: the mutex is not recursive.
    visitNewestFirst(TraceSlotCount, [&](const TraceSlot& s) {
        if (s.category == -1) return;
        std::string line = s.time;
        line += ' ';
        line += std::to_string(s.source);
        line += ' ';
        line += categoryName(s.category);
        line += ' ';
        line += s.text;
        while (!line.empty() && line.back() == '\n') line.pop_back();  // one line per entry
        out.push_back(std::move(line));
    });
    return {out.rbegin(), out.rend()};
}

std::vector<std::string> TraceLog::texts() const {
    std::vector<std::string> out;
    visitNewestFirst(TraceSlotCount, [&](const TraceSlot& s) {
        if (s.category != -1) out.emplace_back(s.text);
    });
    return {out.rbegin(), out.rend()};
}

}  // namespace nimbrel
