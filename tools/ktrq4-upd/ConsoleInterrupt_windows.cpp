// The console's requests to stop come to a handler that Windows calls on a
// thread of its own: Ctrl-C and Ctrl-Break are counted and taken (TRUE), so
// that the process goes on to end the update in order. Closing the console,
// logging off and shutting down are left to the next handler: Windows ends
// the process after those in any case.

#include "ConsoleInterrupt.h"

#include <windows.h>

#include <atomic>

namespace
{
std::atomic<int> requests{0};

BOOL WINAPI onControl (DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;

    requests.fetch_add (1);
    return TRUE;
}
} // namespace

void ConsoleInterrupt::watch()
{
    SetConsoleCtrlHandler (onControl, TRUE);
}

int ConsoleInterrupt::count()
{
    return requests.load();
}
