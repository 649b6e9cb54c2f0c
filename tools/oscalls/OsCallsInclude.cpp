// Writes the assembler include file of the OS call numbers from the
// dispatcher's table, for the ROMs, the test programs and the benchmark
// kernels:
//
//   nimbrel-oscalls OUT.inc

#include <cstdio>

#include "os/SwiDispatcher.h"

using namespace nimbrel;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nimbrel-oscalls OUT.inc\n");
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "@ The OS calls the emulator answers, generated from its table of calls.\n");
    for (const OsCall& call : osCalls()) std::fprintf(out, "        .equ    %s, 0x%02X\n", call.name, call.number);
    std::fprintf(out, "        .equ    OS_WriteI, 0x%X              @ to 0x%X: writes the byte number - 0x%X\n",
                 WriteIFirst, WriteILast, WriteIFirst);
    std::fprintf(out, "        .equ    XBit, 0x%X                @ the X bit of a SWI number\n", SwiXBit);
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
