/*
 * Turns command-line options into a machine's configuration in three steps. parseMachineOption is
 * offered one argument at a time and collects what it recognises in a MachineOptions.
 * machineConfigFrom then derives the configuration, and applyRomOptions sets the ROM rows and
 * start address on an existing Machine. Options left out stay empty or unset until then, which is
 * how defaults are told from the user's own values. Failures return a message through the error
 * parameter.
 */
#include "frontend/MachineOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "machine/DataFiles.h"
#include "platform/HexDigits.h"

namespace nimbrel {

const char* const machineOptionsUsage = R"(Machine:
  --main-kb M          main memory in KB (default 3104, 256..262144)
  --screen-kb S        screen memory in KB (default 480, at least 480)
  --rom-kb R           high ROM area in KB (default 512)
  --processors N       number of processors (default 1, 1..64)
  --rom PATH[@ADDR]    a ROM row: load the file at ADDR (decimal or 0x-hex;
                       0 when left out); up to 3 rows, loaded in order
                       (default: the bundled OS ROM at 0 and the demo at
                       2000000); an ELF executable needs no ADDR: each
                       loadable segment goes to its own address
  --start ADDR         plant a branch to ADDR at word 0; 0 leaves word 0 as
                       the ROMs left it (default: 2000000 for the bundled
                       ROMs, the entry point of an ELF row, else 0 with
                       --rom rows)
  --chardata PATH      the 16384-byte character set (default: CharData in the
                       working directory, else the installed one)
  --host-files DIR     the folder the emulated programs' files (OS_File) are
                       kept in; names outside it are refused (default: the
                       working directory)
  --core CORE          the core the processors run on: translator (ARM code
                       translated to host code) or interpreter (default:
                       translator where the build can translate); a build
                       that cannot translate runs the interpreter, and the
                       trace log says so
)";

namespace {

// "PATH@ADDR", or the whole text as the path at address 0 when what follows
// the last '@' is not an address (paths may hold '@').
bool parseRomRow(const std::string& text, RomRow& row, std::string& error) {
    size_t at = text.rfind('@');
    row = RomRow{text, 0, true};
    if (at != std::string::npos && parseAddress(text.substr(at + 1), row.address)) row.path = text.substr(0, at);
    if (row.path.empty()) {
        error = "--rom takes PATH[@ADDR], not '" + text + "'";
        return false;
    }
    if (row.path.size() > RomPathCapacity) {
        error = "a ROM path may have at most " + std::to_string(RomPathCapacity) + " characters";
        return false;
    }
    return true;
}

}  // namespace

bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value) {
    // strtoll would skip leading blanks, so they are refused first.
    if (text.empty() || std::isspace(uint8_t(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches overflow of long long, and the end check catches trailing text such as "12k"
    // as well as a lone sign, where nothing is converted. The output is left alone on failure.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool parseHexWord(const std::string& text, uint32_t& value) {
    bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = std::string_view(text).substr(prefixed ? 2 : 0);
    uint64_t v;
    // More than eight digits are refused even when the extra ones are leading zeros.
    if (digits.size() > 8 || !parseHexDigits(digits, v, 0xFFFFFFFF)) return false;
    value = uint32_t(v);
    return true;
}

bool parseAddress(const std::string& text, int32_t& value) {
    // Hexadecimal needs its prefix here: "8000" is decimal 8000, "0x8000" is 32768.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t v;
        if (!parseHexWord(text, v)) return false;
        value = int32_t(v);
        return true;
    }
    long long v;
    // The range spans signed and unsigned 32-bit values, and the upper half wraps to negative:
    // 4294967295 and 0xFFFFFFFF both become -1.
    if (!parseWholeNumber(text, INT32_MIN, 0xFFFFFFFFll, v)) return false;
    value = int32_t(uint32_t(v));
    return true;
}

bool optionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    // Leaves i on the value just taken, so the caller's next step reaches the following option.
    // The value is not examined, even if it looks like an option.
    out = args[++i];
    return true;
}

OptionParse parseMachineOption(const std::vector<std::string>& args, size_t& i, MachineOptions& o, std::string& error) {
    // Bound before i advances, so error messages name the option and not its value.
    const std::string& a = args[i];
    auto value = [&](std::string& out) { return optionValue(args, i, out, error); };
    auto size = [&](int32_t& out) {
        std::string text;
        long long v;
        if (!value(text)) return false;
        // Checks only that the number fits 32 bits; the ranges in the usage text are not applied
        // at this point.
        if (!parseWholeNumber(text, INT32_MIN, INT32_MAX, v)) {
            error = a + " takes a whole number, not '" + text + "'";
            return false;
        }
        out = int32_t(v);
        return true;
    };
    std::string text;
    bool ok;
    if (a == "--main-kb") {
        ok = size(o.config.mainMemoryKB);
    } else if (a == "--screen-kb") {
        ok = size(o.config.screenMemoryKB);
    } else if (a == "--rom-kb") {
        ok = size(o.config.highRomKB);
    } else if (a == "--processors") {
        ok = size(o.config.processorCount);
    } else if (a == "--rom") {
        RomRow row;
        ok = value(text) && parseRomRow(text, row, error);
        // Rows accumulate over repeated options, whereas a repeated --start or --core replaces the
        // earlier value. This limit also keeps the indexing in applyRomOptions within the
        // machine's rows.
        if (ok && o.roms.size() == RomRowCount) {
            error = "at most " + std::to_string(RomRowCount) + " --rom rows";
            ok = false;
        }
        if (ok) o.roms.push_back(row);
    } else if (a == "--start") {
        int32_t address;
        ok = value(text);
        if (ok && !parseAddress(text, address)) {
            error = "--start takes an address, not '" + text + "'";
            ok = false;
        }
        // Stored only when given, because an explicit 0 means something different from no --start
        // at all.
        if (ok) o.startAddress = address;
    } else if (a == "--chardata") {
        ok = value(o.charData);
    } else if (a == "--host-files") {
        ok = value(o.hostFiles);
        if (ok && o.hostFiles.empty()) {
            error = "--host-files takes a folder";
            ok = false;
        }
    } else if (a == "--core") {
        CoreKind kind;
        ok = value(text);
        if (ok && !parseCoreName(text.c_str(), kind)) {
            error = "--core takes translator or interpreter, not '" + text + "'";
            ok = false;
        }
        if (ok) o.core = kind;
    } else {
        // i, the options and the error are untouched here, so the caller can try the argument
        // elsewhere.
        return OptionParse::NotMine;
    }
    return ok ? OptionParse::Taken : OptionParse::Failed;
}

bool machineConfigFrom(const MachineOptions& o, MachineConfig& config, std::string& error) {
    // Copied first because the lines below override single fields; on failure the caller is left
    // with a partly filled config.
    config = o.config;
    config.charDataPath = o.charData.empty() ? dataFileOrName("CharData") : o.charData;
    if (!o.hostFiles.empty() && !isHostFilesFolder(o.hostFiles)) {
        error = "--host-files: '" + o.hostFiles + "' is not a folder";
        return false;
    }
    config.hostFilesFolder = o.hostFiles;
    if (o.core) config.core = *o.core;
    return true;
}

bool applyRomOptions(const MachineOptions& o, Machine& m, std::string& error) {
    if (!o.roms.empty()) {
        // Clears every row first, so that giving one ROM does not leave default rows behind it.
        // The start address drops to 0 with them, since the default one belongs to the default
        // ROMs.
        m.romRows = {};
        for (size_t i = 0; i < o.roms.size(); ++i) m.romRows[i] = o.roms[i];
        m.startAddress = 0;
    }
    // An ELF row starts at its entry point unless --start says otherwise.
    for (const RomRow& row : m.romRows)
        if (std::optional<uint32_t> entry = row.enabled && !o.startAddress ? m.entryPoint(row) : std::nullopt) {
            // The first enabled row with an entry point wins; later ones are not consulted.
            m.startAddress = int32_t(*entry);
            break;
        }
    // Only an address the user gave is refused: the default one outside a
    // small machine is Reset's to report (its row does not fit), and the OS
    // ROM's to say there is no program there.
    if (!o.startAddress) return true;
    if (const char* problem = startAddressProblem(*o.startAddress, m.memorySize())) {
        error = "--start " + std::to_string(*o.startAddress) + ": " + problem;
        return false;
    }
    // Comes last so that the user's address overrides both the default and an ELF entry point.
    m.startAddress = *o.startAddress;
    return true;
}

}  // namespace nimbrel
