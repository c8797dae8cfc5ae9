#include "Foreground.h"

#include <windows.h>

// A second start hands over to the running instance, which then brings its
// window to the front; Windows lets a process take the foreground only when
// the foreground process allows it, and the starting process is that one.
void allowAnyProcessToTakeForeground()
{
    AllowSetForegroundWindow (ASFW_ANY);
}
