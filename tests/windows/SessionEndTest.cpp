// Windows' end of a session during an update, through the window messages:
// a window whose own procedure does what JUCE's does at WM_QUERYENDSESSION
// (asks the program to quit, which wakes the update worker), guarded as the
// program's main window is.

#include "app/SessionEnd.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace
{
// What the window's own procedure (JUCE's, in the program) saw and did.
int procedureCalls = 0;
int quitsRequested = 0; // each wakes the update worker in the program
LRESULT ownAnswerToQuery = TRUE;

LRESULT CALLBACK ownProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
    {
        ++procedureCalls;
        ++quitsRequested;
        return ownAnswerToQuery;
    }

    if (message == WM_ENDSESSION)
    {
        ++procedureCalls;
        return 0;
    }

    return DefWindowProcW (window, message, wParam, lParam);
}

struct GuardedWindow : ::testing::Test
{
    void SetUp() override
    {
        procedureCalls = 0;
        quitsRequested = 0;

        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ownProcedure;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW (&windowClass);
        window = CreateWindowExW (0, className, L"guarded", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, GetModuleHandleW (nullptr), nullptr);
        ASSERT_NE (window, nullptr);

        SessionEndGuard::Hooks hooks;
        hooks.updateInProgress = [this] { return updating; };
        hooks.reason = [] { return std::wstring (L"Updating your KTR-Q4 firmware."); };
        hooks.endProgram = [this] { ++programEnds; };
        guard = std::make_unique<SessionEndGuard> (window, std::move (hooks));
    }

    void TearDown() override
    {
        guard.reset();
        DestroyWindow (window);
        UnregisterClassW (className, GetModuleHandleW (nullptr));
    }

    static constexpr const wchar_t* className = L"KTRQ4SessionEndTest";
    HWND window = nullptr;
    bool updating = false;
    int programEnds = 0;
    std::unique_ptr<SessionEndGuard> guard;
};

struct SessionCase
{
    const char* what;
    bool updating;
    UINT message;
    WPARAM wParam;
    LRESULT answer;
    int ownProcedureCalls; // the message reached JUCE's procedure
    int quits;             // quits asked for by JUCE's procedure or the guard: each wakes the worker
    bool reasonShown;
};

const SessionCase sessionCases[] = {
    {"query during an update: refused with a reason, worker untouched", true, WM_QUERYENDSESSION, 0, FALSE, 0,
     0, true},
    {"query outside an update: the window's own answer", false, WM_QUERYENDSESSION, 0, TRUE, 1, 1, false},
    {"session ends during an update: the program ends as with a quit", true, WM_ENDSESSION, TRUE, 0, 1, 1,
     false},
    {"end cancelled during an update: the update goes on", true, WM_ENDSESSION, FALSE, 0, 1, 0, false},
};

TEST_F (GuardedWindow, EndOfSessionMessages)
{
    for (const auto& c : sessionCases)
    {
        SCOPED_TRACE (c.what);
        procedureCalls = 0;
        quitsRequested = 0;
        programEnds = 0;
        updating = c.updating;

        EXPECT_EQ (SendMessageW (window, c.message, c.wParam, 0), c.answer);
        EXPECT_EQ (procedureCalls, c.ownProcedureCalls);
        EXPECT_EQ (quitsRequested + programEnds, c.quits);
        EXPECT_EQ (guard->reasonShown().empty(), !c.reasonShown);
    }
}

TEST_F (GuardedWindow, ARefusedEndThatIsCancelledLeavesTheUpdateRunningAndTheReasonTakenBack)
{
    updating = true;
    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_EQ (guard->reasonShown(), L"Updating your KTR-Q4 firmware.");

    EXPECT_EQ (SendMessageW (window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_TRUE (guard->reasonShown().empty());
    EXPECT_EQ (quitsRequested + programEnds, 0);

    // After the update a new query is the window's own again.
    updating = false;
    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ (quitsRequested, 1);
}

TEST_F (GuardedWindow, TheWindowGetsItsOwnProcedureBackWithTheGuard)
{
    guard.reset();
    updating = true;
    EXPECT_EQ (GetWindowLongPtrW (window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR> (&ownProcedure));
    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ (quitsRequested, 1);
}
} // namespace
