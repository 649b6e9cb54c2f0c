#pragma once
// The machine's event log: the last 100 accepted lines, each with its time of
// day, source (processor number, or -1 for the host side) and category.
// trace() may be called from any thread; it allocates nothing.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

enum TraceCategory : int {
    EmulatorErrors = 0,
    AcornErrors = 1,
    AcornTraces = 2,
    Miscellaneous = 3,
    AcornHardware = 4,
    Always = 5,
};

constexpr int FilteredCategoryCount = 5;
constexpr int TraceSlotCount = 100;
constexpr int TraceTextLength = 127;

struct TraceSlot {
    char time[10];  // "HH:MM:SS", empty in an empty slot
    char text[TraceTextLength + 1];
    int source;    // 1..64, or -1 for the host side
    int category;  // TraceCategory, or -1 for an empty slot
};

struct TimeOfDay {
    int hour, minute, second;
};

// "HH:MM:SS" with two digits each; `out` holds at least 9 bytes.
void formatTimeOfDay(TimeOfDay t, char* out);

class TraceLog {
public:
    using Clock = TimeOfDay (*)();

    // Starts with slot 0 holding "Trace Window has initialised" (category
    // Always) and every filter on.
    explicit TraceLog(Clock clock = nullptr);

    // Adds one line if its category passes the filter; the text is cut to
    // 127 characters.
    void trace(int source, int category, std::string_view text);
    void tracef(int source, int category, const char* format, ...) __attribute__((format(printf, 4, 5)));

    bool filter(int category) const;
    // Flips the filter of category 0..4 and logs the notice of its new state.
    void toggleFilter(int category);

    // Calls visit(slot) for the newest line first, going back `count` slots
    // around the ring (empty slots included), under the log's lock.
    template <typename Visit>
    void visitNewestFirst(int count, Visit&& visit) const {
        std::lock_guard lock(traceMutex);
        int slot = lastSlot;
        for (int i = 0; i < count; ++i) {
            visit(slots[slot]);
            slot = slot == 0 ? TraceSlotCount - 1 : slot - 1;
        }
    }

    // Empties every slot (the filters stay as they are).
    void clear();
    // How many lines have been accepted since the log was made, cleared
    // ones included: a reader tells from it how many lines it has missed.
    uint64_t acceptedCount() const;

    // The accepted lines, oldest first, as "HH:MM:SS <source> <category
    // name> <text>" (source "-1" for the host side), without a text's own
    // trailing newline.
    std::vector<std::string> lines() const;
    // Just the texts, oldest first; handy for tests.
    std::vector<std::string> texts() const;

    static const char* categoryName(int category);

private:
    void store(int source, int category, std::string_view text);

    Clock clock;
    std::array<std::atomic<int>, FilteredCategoryCount> filters;
    mutable std::mutex traceMutex;
    std::array<TraceSlot, TraceSlotCount> slots{};
    int lastSlot = 0;
    uint64_t accepted = 0;
};

}  // namespace nimbrel
