// The notification window on Windows: a real hidden window, registered and
// created with the ANSI window calls. Its messages are posted to the thread
// that created it (the message thread), and JUCE's message loop dispatches
// them to the window procedure there, one at a time, in posting order.

#include "device/NotifyWindow.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace
{
// The class's procedure has the program's own signature, not WNDPROC's: each
// class is registered with the trampoline below, which finds the procedure of
// the window's class in this table.
struct ClassTable
{
    std::mutex lock;
    std::map<std::string, NotifyWindowProc> procs;
};

ClassTable& classTable()
{
    static ClassTable table;
    return table;
}

NotifyWindowProc findProc (const char* className)
{
    auto& table = classTable();
    const std::lock_guard<std::mutex> l (table.lock);
    const auto found = table.procs.find (className);
    return found != table.procs.end() ? found->second : nullptr;
}

// The window's procedure is kept in its user data once it is created; the
// messages of its creation itself (WM_NCCREATE, WM_CREATE, ...) come before it
// and go to the default procedure.
LRESULT CALLBACK trampoline (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (auto* proc = reinterpret_cast<NotifyWindowProc> (GetWindowLongPtrA (window, GWLP_USERDATA)))
        return static_cast<LRESULT> (
            proc (window, message, static_cast<MessageParam> (wParam), static_cast<MessageLong> (lParam)));

    return DefWindowProcA (window, message, wParam, lParam);
}
} // namespace

ModuleHandle getProgramModuleHandle() noexcept
{
    return GetModuleHandleA (nullptr);
}

bool registerNotifyWindowClass (const char* className, NotifyWindowProc proc, ModuleHandle module)
{
    if (className == nullptr || *className == 0 || proc == nullptr || module == nullptr)
        return false;

    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = trampoline;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = static_cast<HINSTANCE> (module);
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorA (nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = className;

    // The system refuses a class name that this module has registered already.
    if (RegisterClassA (&windowClass) == 0)
        return false;

    auto& table = classTable();
    const std::lock_guard<std::mutex> l (table.lock);
    table.procs[className] = proc;
    return true;
}

bool unregisterNotifyWindowClass (const char* className, ModuleHandle module)
{
    if (className == nullptr || module == nullptr)
        return false;

    // Windows keeps a class while windows of it exist; the windows made of it
    // keep their procedure (in their user data) either way.
    const bool unregistered = UnregisterClassA (className, static_cast<HINSTANCE> (module)) != 0;

    if (unregistered)
    {
        auto& table = classTable();
        const std::lock_guard<std::mutex> l (table.lock);
        table.procs.erase (className);
    }

    return unregistered;
}

WindowHandle createNotifyWindow (const char* className, const char* title, ModuleHandle module)
{
    if (className == nullptr || module == nullptr)
        return nullptr;

    const auto proc = findProc (className);

    if (proc == nullptr)
        return nullptr;

    // An overlapped, disabled 10 x 10 window at the origin, never shown: it only
    // receives the bus's posted messages.
    HWND window = CreateWindowExA (0, className, title, WS_OVERLAPPEDWINDOW | WS_DISABLED, 0, 0, 10, 10,
                                   nullptr, nullptr, static_cast<HINSTANCE> (module), nullptr);

    if (window == nullptr)
        return nullptr;

    SetWindowLongPtrA (window, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (proc));
    ShowWindow (window, SW_HIDE);
    return window;
}

bool destroyNotifyWindow (WindowHandle window)
{
    if (window == nullptr)
        return false;

    // From here on the procedure gets nothing more, as on every platform: the
    // messages of the destruction itself (WM_DESTROY, WM_NCDESTROY) go to the
    // default procedure. The system drops the messages still queued for the
    // window, and later posts to its handle fail.
    SetWindowLongPtrA (static_cast<HWND> (window), GWLP_USERDATA, 0);
    return DestroyWindow (static_cast<HWND> (window)) != 0;
}

MessageLong defaultNotifyWindowProc (WindowHandle window, std::uint32_t message, MessageParam wParam,
                                     MessageLong lParam)
{
    return static_cast<MessageLong> (DefWindowProcA (
        static_cast<HWND> (window), message, static_cast<WPARAM> (wParam), static_cast<LPARAM> (lParam)));
}
