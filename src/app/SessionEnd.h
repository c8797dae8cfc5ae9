#pragma once

#include <cstdint>
#include <functional>
#include <string>

/** Windows' end of a session (log-off, shutdown) while the main window lives.

    Windows asks every top-level window with WM_QUERYENDSESSION whether the
    session may end. JUCE answers it by calling systemRequestedQuit, which
    wakes the update worker with an empty reply, and then says no all the
    same while the program has not quit yet: a user who cancels the shutdown
    would come back to an update that was aborted. The guard takes the two
    end-of-session messages of one window before JUCE's procedure does:

    - WM_QUERYENDSESSION while an update is in progress: the answer is no,
      with the reason given to ShutdownBlockReasonCreate (which Windows shows
      beside the program in its list of programs that hold up the end), and
      nothing else happens: the worker goes on.
    - WM_QUERYENDSESSION outside an update: the window's own procedure
      answers, as without the guard (JUCE quits the program).
    - WM_ENDSESSION with wParam TRUE: the session ends regardless, so the
      program ends as with a quit (endProgram), then the window's own
      procedure has the message. The reason is taken back at any
      WM_ENDSESSION and at the next query outside an update.

    Create and destroy it on the thread that owns the window, and destroy it
    before the window. */
class SessionEndGuard
{
public:
    struct Hooks
    {
        /** Whether an update is in progress, so that the session must not end now. */
        std::function<bool()> updateInProgress;
        /** The reason shown for holding up the end, in the program's current language. */
        std::function<std::wstring()> reason;
        /** Ends the program as a quit does. */
        std::function<void()> endProgram;
    };

    /** window: the HWND of the main window. */
    SessionEndGuard (void* window, Hooks hooks);
    ~SessionEndGuard();

    /** The reason given with the last refusal, empty while none is set. */
    const std::wstring& reasonShown() const noexcept { return shownReason; }

    SessionEndGuard (const SessionEndGuard&) = delete;
    SessionEndGuard& operator= (const SessionEndGuard&) = delete;

private:
    friend struct SessionEndProcedure;
    void takeReasonBack();

    void* window;
    Hooks hooks;
    std::intptr_t previousProcedure = 0; // the window's own procedure
    std::wstring shownReason;
};
