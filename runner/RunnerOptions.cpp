/*
 * Turns the command line of nimbrel-run into a RunnerOptions, or into no options with the reason
 * in `error`. Each argument is offered first to parseMachineOption, which fills the same object,
 * and what it declines goes through the chain of the runner's own options. Rules that join several
 * options are checked after the loop, so they hold in whatever order the arguments came. The usage
 * text is put together here too, around the machine options' own text.
 */
#include "runner/RunnerOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/HexDigits.h"
#include "platform/TcpSocket.h"

namespace nimbrel {

namespace {

const char* const runnerIntroduction = R"(Usage: nimbrel-run [options]
Runs the emulated machine without a window: builds it, resets it (loading the
ROM rows), continues every processor and waits until all have halted
(OS_Exit without a handler) or the budget is spent.

)";

// The ranges and defaults here are written by hand beside those the parser uses, such as 1 to
// 1000000 for --slice and 1 to 65536 for --history-mb: change both together.
const char* const runnerOwnOptions = R"(  --load-image F       start from the machine image F instead of Reset: its
                       sizes, ROM table, start address, memory and processors
                       replace the options above; the processors it holds
                       running are continued, --keys are queued after its keys

Run:
  --instructions N     deterministic: passes round-robin over the processors,
                       each one pass at a time, until all have halted or each
                       has executed N instructions; a processor that waits for
                       a key once the queued keys are used up is paused. Time
                       is counted, not taken from the host: each processor's
                       clock moves on 1 microsecond per instruction it
                       executes, exactly, also within a pass (10000 make a
                       centisecond of OS_ReadMonotonicTime, 20000 a vertical
                       sync of OS_Byte 19), so every run is the same
  --slice S            deterministic: instructions per pass (default 4096, 1
                       to 1000000). Every round each running processor runs S
                       instructions, processor 1 first, so the processors
                       move in steps of S instructions: processors that tell
                       each other apart by timing (which one reaches shared
                       memory first) see the pass length, not a lockstep of
                       single instructions; --slice 1 is that exact lockstep.
                       A run of one processor is the same whatever S is
  --stagger P          deterministic: release processor n once (n-1) x P
                       instructions of lockstep time have passed, the pass
                       before cut short to end there, as threads that start
                       one after another would (default 0: all start together).
                       Give P of 2 or more to processors that number themselves
                       by which comes first (the demo does): whatever S is, one
                       released earlier has run P instructions more than the
                       next and runs first within a round. (N-1) x P may not
                       exceed the --instructions budget
  --seconds T          real threads for at most T seconds (default 10), on
                       host time
  --pace P             real threads: full (the default) runs each processor
                       as fast as the host can; original holds each to the
                       original machine's pace, an ARM2 at 8 MHz (about 4
                       million instructions a second), on host time. Not with
                       --instructions, whose time is counted
  --keys TEXT          key codes queued before the run; escapes \r \n \t \\ \xHH
  --gdb [HOST:]PORT    serve GDB's remote protocol at PORT (0: any free one,
                       said on stderr), on the loopback address unless HOST is
                       named; the machine waits paused after Reset until GDB
                       continues it, and the run lasts until GDB detaches or
                       kills it, or --seconds T, when given, runs out

Recording:
  --record F           run on the recording schedule (processors round-robin
                       in passes of --slice instructions on one thread, time
                       counted; a lone processor in longer passes, which
                       nothing can tell apart) and write everything from
                       outside the machine to the recording F: the start,
                       the queued keys, every OS_File load's bytes and save's
                       result, checks of the state. --instructions N then
                       ends the run once the processors have executed N x P
                       instructions together (P processors); --stagger P
                       continues processor n once they have executed
                       (n-1) x P together; --seconds T bounds it on host
                       time; with --gdb, GDB can step and continue backwards
                       (reverse-stepi, reverse-continue)
  --replay F           replay the recording F (it needs none of the host's
                       files): to its end, or as --instructions N says; the
                       machine options are the recording's. A check that does
                       not match stops the replay with a message naming where
                       and what differed (exit status 1)
  --history-mb N       recording schedule: the snapshots kept for going back
                       take at most N MB (1 to 65536, default 256), the
                       oldest dropped first

Output:
  --transcript         every character drawn, on stdout as it happens
                       (codes 32..126 as themselves, 13 as a newline)
  --registers          at the end one JSON object per processor on stdout
  --trace              at the end the trace log on stderr, oldest first
  --screenshot F       the screen at the end as an 8-bit PNG file when F
                       ends in .png, as an 8-bit BMP file otherwise
  --count-passes       deterministic runs: passes and instructions executed per
                       processor, on stderr
  --save-image F       the whole machine at the end as a machine image
  --debug-output       the developer diagnostics (undefined SWIs, waits for
                       the processors, ignored VDU codes) on stderr as they
                       come; without it they are dropped. The runner's own
                       messages go to stderr always
  --help               this text
  --version            the program's name and version

Exit status: 0 all processors halted (or GDB detached or killed the machine);
3 budget spent; 2 bad arguments, a failed setup rule, a ROM row that cannot
be loaded or an image refused; 1 anything else.
)";

}  // namespace

// The order matters: the text for --load-image speaks of "the options above", which are the
// machine options in the middle.
std::string runnerUsage() { return std::string(runnerIntroduction) + machineOptionsUsage + runnerOwnOptions; }

// Copies `text` to `out`, replacing each escape by the one byte it stands for. False on an unknown
// escape, a lone backslash at the end or \x without two hex digits; `out` then holds what came
// before the fault. As `out` is cleared first, a repeated --keys replaces the earlier keys.
bool unescapeKeys(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; at the end of the text there is none to
        // read.
        if (++i >= text.size()) return false;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Each digit is looked up only if the text reaches that far, so "\x4" at the end gives
            // lo = -1 and is refused.
            int hi = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return false;
            // "\x41" gives 4 * 16 + 1 = 65, the letter A. The index then moves to the second
            // digit, and the loop's own step goes past it.
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Stops at the first argument that fails. Where an option of the chain is given twice the later
// value stands, since each simply overwrites its field.
std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args, std::string& error) {
    RunnerOptions o;
    // These two remember that the option was given at all: o.seconds and o.pace hold a value
    // either way, so an explicit "--pace full" would look like the default.
    bool sawSeconds = false;
    bool sawPace = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // `i` is captured by reference, so the value is looked for from the option's own place.
        // `a` stays bound to the option's name even if `i` moves on.
        auto value = [&](std::string& out) { return optionValue(args, i, out, error); };
        // The break for NotMine leaves only this switch and goes on to the runner's options; Taken
        // goes straight to the next argument.
        switch (parseMachineOption(args, i, o, error)) {
        case OptionParse::Taken: continue;
        case OptionParse::Failed: return std::nullopt;
        case OptionParse::NotMine: break;
        }
        std::string text;
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help and --version, so a wrong argument beside them is still
            // reported as an error instead of the text being printed.
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--instructions") {
            long long v;
            if (!value(text)) return std::nullopt;
            // The upper limit is that of the signed type parsed into, so the cast to unsigned
            // below keeps the value.
            if (!parseWholeNumber(text, 0, INT64_MAX, v)) {
                error = "--instructions takes a count, not '" + text + "'";
                return std::nullopt;
            }
            // Being optional, this tells a budget of 0, with which no processor executes anything,
            // from no budget at all; the checks below test its presence, not its value.
            o.instructions = uint64_t(v);
        } else if (a == "--stagger") {
            long long v;
            if (!value(text)) return std::nullopt;
            if (!parseWholeNumber(text, 0, 1000000000, v)) {
                error = "--stagger takes a count of instructions, not '" + text + "'";
                return std::nullopt;
            }
            o.stagger = uint64_t(v);
        } else if (a == "--slice") {
            long long v;
            if (!value(text)) return std::nullopt;
            if (!parseWholeNumber(text, 1, 1000000, v)) {
                error = "--slice takes a count of instructions from 1 to 1000000, not '" + text + "'";
                return std::nullopt;
            }
            o.slice = uint32_t(v);
        } else if (a == "--seconds") {
            if (!value(text)) return std::nullopt;
            char* end = nullptr;
            o.seconds = std::strtod(text.c_str(), &end);
            // An empty text needs its own test, as strtod then stops at the terminating zero like
            // after a good number; "1.5s" stops at the s. The negated comparison also refuses NaN,
            // which compares false with everything, and the upper limit refuses infinity.
            if (text.empty() || *end != '\0' || !(o.seconds >= 0) || o.seconds > 1e7) {
                error = "--seconds takes a number of seconds, not '" + text + "'";
                return std::nullopt;
            }
            sawSeconds = true;
        } else if (a == "--pace") {
            if (!value(text)) return std::nullopt;
            if (!parsePaceName(text.c_str(), o.pace)) {
                error = "--pace takes original or full, not '" + text + "'";
                return std::nullopt;
            }
            sawPace = true;
        } else if (a == "--gdb") {
            if (!value(text)) return std::nullopt;
            if (!parseHostAndPort(text, o.gdbHost, o.gdbPort)) {
                error = "--gdb takes PORT or HOST:PORT, not '" + text + "'";
                return std::nullopt;
            }
            o.gdb = true;
        } else if (a == "--registers") {
            o.registers = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--transcript") {
            o.transcript = true;
        } else if (a == "--count-passes") {
            o.countPasses = true;
        } else if (a == "--debug-output") {
            o.debugOutput = true;
        } else if (a == "--screenshot") {
            // The name is only stored. A screenshot, image or recording that cannot be written is
            // found out after the run, when the runner writes it.
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--keys") {
            if (!value(text)) return std::nullopt;
            if (!unescapeKeys(text, o.keys)) {
                error = "--keys has a malformed escape: '" + text + "'";
                return std::nullopt;
            }
        } else if (a == "--load-image") {
            if (!value(o.loadImage)) return std::nullopt;
        } else if (a == "--save-image") {
            if (!value(o.saveImage)) return std::nullopt;
        } else if (a == "--record") {
            if (!value(o.record)) return std::nullopt;
        } else if (a == "--replay") {
            if (!value(o.replay)) return std::nullopt;
        } else if (a == "--history-mb") {
            long long v;
            if (!value(text)) return std::nullopt;
            // The runner turns this into bytes by shifting it left by 20: the largest value gives
            // 2^36, which needs more than 32 bits.
            if (!parseWholeNumber(text, 1, 65536, v)) {
                error = "--history-mb takes a count of MB from 1 to 65536, not '" + text + "'";
                return std::nullopt;
            }
            o.historyMB = uint64_t(v);
        } else {
            // Also reached by a stray word without dashes, as the runner takes no positional
            // arguments.
            error = "unknown option '" + a + "' (see --help)";
            return std::nullopt;
        }
    }
    // A deterministic run never looks at the host's clock. The recording schedule does between
    // parts of its run, so there both limits may be given and the first one reached ends it.
    if (o.instructions && sawSeconds && o.record.empty() && o.replay.empty()) {
        error = "--instructions and --seconds exclude each other";
        return std::nullopt;
    }
    if (o.instructions && sawPace) {
        error = "--instructions and --pace exclude each other";
        return std::nullopt;
    }
    // The deterministic run with a stagger continues every processor in turn without asking which
    // ones the image holds running, so the two must not meet. "--stagger 0" passes.
    if (!o.loadImage.empty() && o.stagger != 0) {
        error = "--stagger releases processors after a Reset, not from --load-image";
        return std::nullopt;
    }
    // This holds for recordings too: under GDB the run has no instruction budget, only the client
    // and the seconds end it.
    if (o.instructions && o.gdb) {
        error = "--instructions and --gdb exclude each other";
        return std::nullopt;
    }
    // The runner needs to know this beyond the value: a GDB session has no time limit unless
    // --seconds was given.
    o.secondsGiven = sawSeconds;
    if (!o.record.empty() && !o.replay.empty()) {
        error = "--record and --replay exclude each other";
        return std::nullopt;
    }
    if ((!o.record.empty() || !o.replay.empty()) && sawPace) {
        error = "a recording counts its time: --pace does not go with --record or --replay";
        return std::nullopt;
    }
    // The recording brings its own start and keys, and the runner queues no keys in a replay;
    // refusing these options keeps them from being dropped silently.
    if (!o.replay.empty() && (!o.loadImage.empty() || !o.keys.empty() || o.stagger != 0)) {
        error = "--replay starts from the recording: not with --load-image, --keys or --stagger";
        return std::nullopt;
    }
    // Recordings skip the budget check below: their schedule releases the next processor at once
    // when nothing else can run, so no time passes idle. A rule meant for recordings too belongs
    // above this line.
    if (!o.record.empty() || !o.replay.empty()) return o;
    // Lockstep time spent waiting for the last processor's release is not
    // counted against the budget, so it is bounded by it here.
    uint64_t held = uint64_t(std::max(o.config.processorCount - 1, 0)) * o.stagger;
    // With 4 processors and --stagger 1000 the last one is held for 3 * 1000 = 3000 instructions:
    // a budget of 3000 passes, 2999 is refused.
    if (o.instructions && held > *o.instructions) {
        error = "--stagger " + std::to_string(o.stagger) + " holds the last processor back for " +
                std::to_string(held) + " instructions, more than the --instructions budget of " +
                std::to_string(*o.instructions);
        return std::nullopt;
    }
    return o;
}

}  // namespace nimbrel
