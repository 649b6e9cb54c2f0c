#include "os/SwiDispatcher.h"

#include "core/Processor.h"
#include "os/OsContext.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

int dispatch(OsContext& os, uint32_t instruction) {
    uint32_t number = instruction & SwiNumberMask;
    switch (number) {
    case 0x11: {  // OS_Exit
        EnvironmentHandler& exit = os.handlers[ExitHandler];
        if (exit.address != 0) {
            *os.r15 = exit.address;
            *os.pcWritten = 1;
            os.reg(12) = exit.workspace;
            return 1;
        }
        os.shared->host->standardOutput("\nOS_EXIT with no handler - Halt!\n");
        haltProcessor(*os.processor);
        return 1;
    }
    default:
        debugOutputf(*os.shared->host, "\nUNDEFINED SWI &%08X AT ADDRESS &%08X (%d)\n",
                     instruction & 0x00FFFFFF, os.swiAddress(), int32_t(os.swiAddress()));
        return 0;
    }
}

} // namespace nimbrel
