#include "app/SessionEnd.h"

#include <windows.h>

#include <utility>

// The guard keeps itself in a property of the window, so that the procedure
// that Windows calls finds it.
static const char* const guardProperty = "KTRQ4SessionEndGuard";

struct SessionEndProcedure
{
    static LRESULT CALLBACK call (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* guard = static_cast<SessionEndGuard*> (GetPropA (window, guardProperty));

        if (guard == nullptr)
            return DefWindowProcW (window, message, wParam, lParam);

        const auto previous = reinterpret_cast<WNDPROC> (guard->previousProcedure);

        if (message == WM_QUERYENDSESSION)
        {
            if (guard->hooks.updateInProgress())
            {
                // Refused, with the reason; the update goes on untouched.
                guard->shownReason = guard->hooks.reason();
                ShutdownBlockReasonCreate (window, guard->shownReason.c_str());
                return FALSE;
            }

            guard->takeReasonBack();
        }
        else if (message == WM_ENDSESSION)
        {
            guard->takeReasonBack();

            // The session ends whatever the program answered: the process
            // does not outlive this message by much.
            if (wParam != FALSE)
                guard->hooks.endProgram();
        }

        return CallWindowProcW (previous, window, message, wParam, lParam);
    }
};

SessionEndGuard::SessionEndGuard (void* windowHandle, Hooks guardHooks)
    : window (windowHandle)
    , hooks (std::move (guardHooks))
{
    auto* hwnd = static_cast<HWND> (window);
    SetPropA (hwnd, guardProperty, this);
    previousProcedure =
        SetWindowLongPtrW (hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&SessionEndProcedure::call));
}

SessionEndGuard::~SessionEndGuard()
{
    auto* hwnd = static_cast<HWND> (window);
    takeReasonBack();
    SetWindowLongPtrW (hwnd, GWLP_WNDPROC, previousProcedure);
    RemovePropA (hwnd, guardProperty);
}

void SessionEndGuard::takeReasonBack()
{
    if (shownReason.empty())
        return;

    ShutdownBlockReasonDestroy (static_cast<HWND> (window));
    shownReason.clear();
}
