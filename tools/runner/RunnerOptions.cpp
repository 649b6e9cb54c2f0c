/*
 * Turns the runner's command line into a RunnerOptions value and holds the text that --help
 * describes. The arguments are read once from left to right, and small parsers for numbers,
 * addresses and key escapes report failure by returning false, leaving the message to the caller.
 * The first bad argument ends parsing with a message in `error` and no options. Rules that join
 * two options are checked after the loop, so their order on the command line does not matter.
 */
#include "tools/runner/RunnerOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fstream>

#include "platform/TcpSocket.h"
#include "shell/ElfFile.h"

namespace nimbrel {

// A raw string, so the backslashes of the key escapes print as written. The defaults and limits in
// it are plain text: a change to RomRowCount, for example, must be repeated here by hand.
const char* const runnerUsage = R"(Usage: nimbrel-run [options]
Runs the emulated machine without a window: builds it, resets it (loading the
ROM rows), continues every processor and waits until all have halted
(OS_Exit without a handler) or the budget is spent.

Machine:
  --main-kb M          main memory in KB (default 3104, 256..262144)
  --screen-kb S        screen memory in KB (default 480, at least 480)
  --rom-kb R           high ROM area in KB (default 512)
  --processors N       number of processors (default 1, 1..64)
  --rom PATH@ADDR      a ROM row: load the file at ADDR (decimal or 0x-hex);
                       up to 3 rows, loaded in order (default: the bundled
                       OS ROM at 0 and the demo at 2000000)
  --rom PROG.elf       a ROM row of an ELF executable: each loadable segment
                       at its own address; --start defaults to its entry
  --start ADDR         plant a branch to ADDR at word 0; 0 leaves word 0 as
                       the ROMs left it (default: 2000000 for the bundled
                       ROMs, 0 with --rom rows)
  --chardata PATH      the 16384-byte character set (default: CharData in the
                       working directory, else the installed one)
  --host-files DIR     the folder the emulated programs' files (OS_File) are
                       kept in; names outside it are refused (default: the
                       working directory)

Run:
  --instructions N     deterministic: passes round-robin over the processors,
                       each one pass at a time, until all have halted or each
                       has done N passes; a processor that waits for a key once
                       the queued keys are used up is paused
  --stagger P          deterministic: release processor n only after (n-1) x P
                       rounds, as threads that start one after another would
                       (default 0: all start together and run in lockstep);
                       (N-1) x P may not exceed the --instructions budget
  --seconds T          real threads for at most T seconds (default 10)
  --keys TEXT          key codes queued before the run; escapes \r \n \t \\ \xHH
  --gdb [HOST:]PORT    serve GDB's remote protocol at PORT (0: any free one,
                       said on stderr), on the loopback address unless HOST is
                       named; the machine waits paused after Reset until GDB
                       continues it, and the run lasts until GDB detaches or
                       kills it, or --seconds T, when given, runs out

Output:
  --transcript         every character drawn, on stdout as it happens
                       (codes 32..126 as themselves, 13 as a newline)
  --registers          at the end one JSON object per processor on stdout
  --trace              at the end the trace log on stderr, oldest first
  --screenshot F.bmp   the screen at the end as an 8-bit BMP file
  --count-passes       deterministic runs: passes executed per processor, on stderr
  --help               this text

Exit status: 0 all processors halted (or GDB detached or killed the machine);
3 budget spent; 2 bad arguments, a failed setup rule or a ROM row that cannot
be loaded; 1 anything else.
)";

namespace {

// Accepts a decimal number only when it fills the whole text and lies in low..high, both included.
// `value` is left alone on failure.
bool parseInt(const std::string& text, long long low, long long high, long long& value) {
    // strtoll would skip leading white space, and for an empty text it would return 0 with `end`
    // at the terminator, so both are refused beforehand.
    if (text.empty() || std::isspace(uint8_t(text[0]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for its own.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The test of `end` refuses both "12k", where parsing stops at the k, and "abc", where it
    // never starts.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the file starts with the ELF magic.
bool isElfFile(const std::string& path) {
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    // A file that is missing or shorter than four bytes fails the read and counts as not ELF. The
    // length is given because the array has no terminator.
    return in.read(magic, 4) && isElf(std::string_view(magic, 4));
}

}  // namespace

// Yields the 32-bit pattern of the address in a signed integer, so 0xFFFFFFFF, 4294967295 and -1
// all give -1. A bare "0x" is too short for the hex branch and is refused as a decimal.
bool parseAddress(const std::string& text, int32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            int d = hexDigit(text[i]);
            // Digits sit at indexes 2 to 9, eight at most, and leading zeros count: 0x00008000
            // passes, one more zero does not.
            if (d < 0 || i > 9) return false;
            v = v * 16 + uint64_t(d);
        }
        if (v > 0xFFFFFFFFull) return false;
        value = int32_t(uint32_t(v));
        return true;
    }
    long long v;
    // The range joins the signed and the unsigned 32-bit numbers, so high addresses can be written
    // either way.
    if (!parseInt(text, INT32_MIN, 0xFFFFFFFFll, v)) return false;
    value = int32_t(uint32_t(v));
    return true;
}

// Replaces the escapes with their characters: the text Hi\x21 becomes "Hi!". After a failure `out`
// holds what was converted up to the bad escape.
bool unescapeKeys(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // The bounds are tested before each digit is read, and both digits are required. For
            // \x21, hi is 2 and lo is 1, giving 33, the '!'. \x00 works too, as a std::string can
            // hold a zero byte.
            int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            out += char(hi * 16 + lo);
            // Moves from the x to the second digit; the loop's own increment then passes it.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Each --rom adds a row, whereas a repeated number option replaces the earlier value. --help only
// sets a flag, so a bad argument after it still makes the parse fail.
std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args, std::string& error) {
    RunnerOptions o;
    // Kept apart from o.seconds, whose value alone cannot tell a given "--seconds 10" from the
    // default of 10.
    bool sawSeconds = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves the loop's index past it. Whatever follows is taken,
        // even if it looks like an option: "--keys --trace" queues the text "--trace".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Checks only that the number fits 32 bits. "--processors 65" gets through here, although
        // the usage text allows 64 at most.
        auto intValue = [&](int32_t& out) {
            std::string text;
            long long v;
            if (!value(text)) return false;
            if (!parseInt(text, INT32_MIN, INT32_MAX, v)) {
                error = a + " takes a whole number, not '" + text + "'";
                return false;
            }
            out = int32_t(v);
            return true;
        };
        std::string text;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--main-kb") {
            if (!intValue(o.config.mainMemoryKB)) return std::nullopt;
        } else if (a == "--screen-kb") {
            if (!intValue(o.config.screenMemoryKB)) return std::nullopt;
        } else if (a == "--rom-kb") {
            if (!intValue(o.config.highRomKB)) return std::nullopt;
        } else if (a == "--processors") {
            if (!intValue(o.config.processorCount)) return std::nullopt;
        } else if (a == "--rom") {
            if (!value(text)) return std::nullopt;
            size_t at = text.rfind('@');
            RomRow row;
            // An ELF file needs no address: its segments carry their own.
            if (at == std::string::npos && isElfFile(text)) at = text.size();
            // An `at` equal to the text's size marks an ELF file without an address: the address
            // test is skipped, row.address keeps its initial value and the whole text becomes the
            // path. An '@' in front would leave an empty path and is refused, as is "prog@" with
            // nothing behind it.
            if (at == std::string::npos || at == 0 ||
                (at < text.size() && !parseAddress(text.substr(at + 1), row.address))) {
                error = "--rom takes PATH@ADDR, not '" + text + "'";
                return std::nullopt;
            }
            row.path = text.substr(0, at);
            if (row.path.size() > RomPathCapacity) {
                error = "a ROM path may have at most " + std::to_string(RomPathCapacity) + " characters";
                return std::nullopt;
            }
            row.enabled = true;
            // Tested before the row is added, so the list never grows beyond RomRowCount.
            if (o.roms.size() == RomRowCount) {
                error = "at most " + std::to_string(RomRowCount) + " --rom rows";
                return std::nullopt;
            }
            o.roms.push_back(row);
        } else if (a == "--start") {
            if (!value(text)) return std::nullopt;
            int32_t address;
            if (!parseAddress(text, address)) {
                error = "--start takes an address, not '" + text + "'";
                return std::nullopt;
            }
            o.startAddress = address;
        } else if (a == "--instructions") {
            long long v;
            if (!value(text)) return std::nullopt;
            // The lower bound of 0 makes the conversion to unsigned exact.
            if (!parseInt(text, 0, INT64_MAX, v)) {
                error = "--instructions takes a count, not '" + text + "'";
                return std::nullopt;
            }
            o.instructions = uint64_t(v);
        } else if (a == "--stagger") {
            long long v;
            if (!value(text)) return std::nullopt;
            // The upper bound also keeps the product with the processor count, computed after the
            // loop, within 64 bits.
            if (!parseInt(text, 0, 1000000000, v)) {
                error = "--stagger takes a count of passes, not '" + text + "'";
                return std::nullopt;
            }
            o.stagger = uint64_t(v);
        } else if (a == "--seconds") {
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            o.seconds = std::strtod(text.c_str(), &end);
            // Written as !(x >= 0) because a NaN fails every comparison and is refused this way
            // too; the upper bound refuses infinity. Fractions and exponents such as 0.2 and 1e3
            // pass.
            if (text.empty() || *end != '\0' || !(o.seconds >= 0) || o.seconds > 1e7) {
                error = "--seconds takes a number of seconds, not '" + text + "'";
                return std::nullopt;
            }
            sawSeconds = true;
        } else if (a == "--gdb") {
            if (!value(text)) return std::nullopt;
            if (!parseHostAndPort(text, o.gdbHost, o.gdbPort)) {
                error = "--gdb takes PORT or HOST:PORT, not '" + text + "'";
                return std::nullopt;
            }
            // Set only once the host and port have parsed.
            o.gdb = true;
        } else if (a == "--registers") {
            o.registers = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--transcript") {
            o.transcript = true;
        } else if (a == "--count-passes") {
            o.countPasses = true;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--keys") {
            if (!value(text)) return std::nullopt;
            if (!unescapeKeys(text, o.keys)) {
                error = "--keys has a malformed escape: '" + text + "'";
                return std::nullopt;
            }
        } else if (a == "--chardata") {
            if (!value(o.charData)) return std::nullopt;
        } else if (a == "--host-files") {
            if (!value(o.hostFiles)) return std::nullopt;
            // An empty argument satisfies value(), so it has to be caught here.
            if (o.hostFiles.empty()) {
                error = "--host-files takes a folder";
                return std::nullopt;
            }
        } else {
            // Anything that is not an option ends here as well, since there are no positional
            // arguments.
            error = "unknown option '" + a + "' (see --help)";
            return std::nullopt;
        }
    }
    // Asks whether a count was given, not whether it is above zero: "--instructions 0 --seconds 1"
    // is refused too.
    if (o.instructions && sawSeconds) {
        error = "--instructions and --seconds exclude each other";
        return std::nullopt;
    }
    // --seconds remains allowed with --gdb, where it limits how long the run lasts.
    if (o.instructions && o.gdb) {
        error = "--instructions and --gdb exclude each other";
        return std::nullopt;
    }
    o.secondsGiven = sawSeconds;
    // Rounds spent waiting for the last processor's release are not counted
    // against the budget, so they are bounded by it here.
    uint64_t held = uint64_t(std::max(o.config.processorCount - 1, 0)) * o.stagger;
    // With 4 processors and a stagger of 300, the last one is held for 3 x 300 = 900 rounds: a
    // budget of 500 is refused, one of 900 is accepted. A single processor is never held, and
    // without --instructions nothing is checked.
    if (o.instructions && held > *o.instructions) {
        error = "--stagger " + std::to_string(o.stagger) + " holds the last processor back for " +
                std::to_string(held) + " rounds, more than the --instructions budget of " +
                std::to_string(*o.instructions);
        return std::nullopt;
    }
    return o;
}

}  // namespace nimbrel
