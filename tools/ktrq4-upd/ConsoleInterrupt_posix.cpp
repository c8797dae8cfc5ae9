// The console's requests to stop are signals here: SIGINT (Ctrl-C) and
// SIGTERM, caught and counted.

#include "ConsoleInterrupt.h"

#include <atomic>
#include <csignal>

namespace
{
std::atomic<int> requests{0};

extern "C" void onInterrupt (int)
{
    requests.fetch_add (1);
}
} // namespace

void ConsoleInterrupt::watch()
{
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
}

int ConsoleInterrupt::count()
{
    return requests.load();
}
