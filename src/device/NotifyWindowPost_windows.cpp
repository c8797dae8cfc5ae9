// Posting to the notification window on Windows. Kept apart from the window's
// other calls: the HID bus is the one that posts, from its own threads, and it
// links this alone, also inside hidbus.dll, which has no window of the
// program's.

#include "device/NotifyWindow.h"

#include <windows.h>

bool postNotifyMessage (WindowHandle window, std::uint32_t message, MessageParam wParam, MessageLong lParam)
{
    return window != nullptr &&
           PostMessageA (static_cast<HWND> (window), message, static_cast<WPARAM> (wParam),
                         static_cast<LPARAM> (lParam)) != 0;
}
