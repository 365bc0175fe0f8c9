#include "linux/window_inspection.h"
#include "tests/support/window_probe.h"

ModuleHandle ProbeMainModule()
{
    return PlatformMainModule();
}

WindowProcedure ProbeWindowClassProcedure(const char* className, ModuleHandle instance)
{
    return StandInWindowClassProcedure(className, instance);
}

intptr_t ProbeSendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return StandInSendMessage(window, message, wParam, lParam);
}

uint32_t ProbeLastError()
{
    return StandInLastError();
}
