// The main screen's state machine without a display: every (state, event)
// pair, the guards that make screens final, the folding of posted states,
// and the races between the user, the device notifications and the update
// worker, with the worker running against the simulated mixer through the
// whole device path.

#include "device/DeviceTestSupport.h"
#include "support/PackageFixtures.h"

#include "device/bus/sim/SimulatedHidBus.h"
#include "lang/TxtLoader.h"
#include "mainscreen/MainScreenFlow.h"
#include "update/TransferReports.h"

#include <gtest/gtest.h>

#include <vector>

#if defined(_WIN32)
#include "app/SessionEnd.h"

#include <windows.h>
#endif

using namespace TransferProtocol;

namespace
{
// Records what the screen was asked to show and whether the program ended.
class TestFlow : public MainScreenFlow
{
public:
    ~TestFlow() override { releaseWorker(); }

    void updateScreen() override { shown.push_back (getScreenState()); }
    void endProgram() override { ++ended; }

    double shownProgress() const { return progress; }

    std::vector<int> shown;
    int ended = 0;
};

// A package file in a temporary folder: valid with version 1.05, or one
// whose last byte is changed so that a checksum fails.
class PackageFile
{
public:
    explicit PackageFile (bool valid,
                          const std::vector<std::size_t>& sizes = {300, 62, 0, 0, 0, 0, 0, 0, 0, 5})
    {
        auto image = buildUpdatePackage (105, makeSections (sizes, "YYYYYYYYYY"));

        if (!valid)
            static_cast<std::uint8_t*> (image.getData())[image.getSize() - 1] ^= 0x5a;

        EXPECT_TRUE (file.getFile().replaceWithData (image.getData(), image.getSize()));
    }

    juce::File get() const { return file.getFile(); }

private:
    juce::TemporaryFile file{".upd"};
};

class FlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TxtLoader::deleteInstance();
        bus.setTurnaround (std::chrono::microseconds (0));
        mixer = bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
    }

    void TearDown() override
    {
        flow.reset();
        TxtLoader::deleteInstance();
    }

    // Builds the flow as the main component does: package first, then the controller.
    void start (bool validPackage, bool mixerConnected = true, const PackageFile* package = nullptr)
    {
        if (!mixerConnected)
            bus.unplug (mixer);

        if (package == nullptr)
            package = validPackage ? &validFile : &invalidFile;

        flow = std::make_unique<TestFlow>();
        flow->timeouts = {300, 300, 0};
        flow->loadPackage (package->get());
        flow->startDeviceController();
    }

    // The user's way to the update: OK on the language screen, then Start.
    void pressOkThenStart()
    {
        flow->okPressed();
        ASSERT_EQ (flow->getScreenState(), screenReady);
        flow->okPressed();
    }

    // Reports the mixer received, by command code.
    int countReports (std::uint8_t command) const
    {
        int n = 0;

        for (const auto& r : bus.reports (mixer))
            n += r[0] == command ? 1 : 0;

        return n;
    }

    SimulatedHidBus bus;
    ScopedBackend installed{bus};
    int mixer = -1;
    PackageFile validFile{true};
    PackageFile invalidFile{false};
    std::unique_ptr<TestFlow> flow;
};

enum class Event
{
    ok,
    removed,
    arrived,
    cancel
};

struct Transition
{
    bool validPackage;
    int from;
    Event event;
    bool devicePresent; // what the controller holds when the event comes
    int expected;
    bool rebuilt; // whether the screen was rebuilt
    bool ended;   // whether the program ended
};

std::string describe (const Transition& t)
{
    const char* events[] = {"ok", "removed", "arrived", "cancel"};
    return std::string (t.validPackage ? "valid" : "invalid") + " package, state " + std::to_string (t.from) +
           ", " + events[int (t.event)] + (t.devicePresent ? " with" : " without") + " a device";
}
} // namespace

TEST_F (FlowTest, EveryStateAndEventLeadsWhereTheScreenRulesSay)
{
    const Transition table[] = {
        // The language screen: device notifications wait; OK decides from the controller.
        {true, screenLanguage, Event::removed, false, screenLanguage, false, false},
        {true, screenLanguage, Event::arrived, true, screenLanguage, false, false},
        {true, screenLanguage, Event::ok, true, screenReady, true, false},
        {true, screenLanguage, Event::ok, false, screenNotRecognized, true, false},
        {true, screenLanguage, Event::cancel, true, screenLanguage, false, true},
        // Plugging in and out between "not recognized" and "ready".
        {true, screenNotRecognized, Event::arrived, true, screenReady, true, false},
        {true, screenNotRecognized, Event::removed, false, screenNotRecognized, true, false},
        {true, screenNotRecognized, Event::ok, false, screenNotRecognized, false, true},
        {true, screenReady, Event::removed, false, screenNotRecognized, true, false},
        {true, screenReady, Event::arrived, true, screenReady, true, false},
        {true, screenReady, Event::cancel, true, screenReady, false, true},
        // The result screens are final; their one button ends the program.
        {true, screenComplete, Event::removed, false, screenComplete, false, false},
        {true, screenComplete, Event::arrived, true, screenComplete, false, false},
        {true, screenFailed, Event::arrived, true, screenFailed, false, false},
        {true, screenFailed, Event::removed, false, screenFailed, false, false},
        {true, screenFailed, Event::cancel, false, screenFailed, false, true},
        // An invalid package: OK still leaves the language screen, then nothing changes.
        {false, screenLanguage, Event::ok, false, screenNotRecognized, true, false},
        {false, screenNotRecognized, Event::arrived, true, screenNotRecognized, false, false},
        {false, screenReady, Event::removed, false, screenReady, false, false},
        {false, screenReady, Event::ok, true, screenReady, false, true},
        {false, screenNotRecognized, Event::cancel, false, screenNotRecognized, false, true},
    };

    for (const auto& t : table)
    {
        SCOPED_TRACE (describe (t));
        start (t.validPackage, t.devicePresent || t.event == Event::removed);

        if (t.from != screenLanguage)
        {
            flow->setScreenState (t.from);
            ASSERT_EQ (flow->getScreenState(), t.from);
        }

        const auto shownBefore = flow->shown.size();

        // The controller's view of the mixer when the event comes.
        if (t.event == Event::removed)
        {
            bus.unplug (mixer);
            ASSERT_TRUE (pumpUntil (
                [&]
                { return flow->getDeviceController()->deviceState.load() == HidCtrl::DeviceState::none; }));
        }
        else if (t.event == Event::arrived)
        {
            if (bus.deviceNumber (mixer) < 0)
                bus.plugInAgain (mixer);
            else
                flow->deviceArrived(); // the same mixer selected again
        }

        if (t.event == Event::ok)
            flow->okPressed();
        else if (t.event == Event::cancel)
            flow->quitProgram();

        pumpFor (30);

        EXPECT_EQ (flow->getScreenState(), t.expected);
        EXPECT_EQ (flow->shown.size() > shownBefore, t.rebuilt);
        EXPECT_EQ (flow->ended, t.ended ? 1 : 0);

        if (t.expected == screenReady && t.validPackage && !t.ended)
        {
            EXPECT_EQ (flow->getDeviceFirmwareVersion(), 100);
        }

        if (t.expected == screenNotRecognized && t.validPackage)
        {
            EXPECT_EQ (flow->getDeviceFirmwareVersion(), -1);
        }

        // Nothing of this reaches the mixer: only Start sends.
        EXPECT_EQ (bus.reportCount (mixer), 0u);
        flow.reset();

        if (bus.deviceNumber (mixer) < 0)
            bus.plugInAgain (mixer);

        bus.waitUntilIdle();
    }
}

TEST_F (FlowTest, TheNewestPostedStateWinsAndTheLanguageScreenKeepsItWaiting)
{
    start (true);

    // On the language screen a post is neither applied nor cleared.
    flow->postScreenState (screenNotRecognized);
    pumpFor (20);
    EXPECT_EQ (flow->getScreenState(), screenLanguage);
    EXPECT_EQ (flow->getPendingState(), screenNotRecognized);
    EXPECT_TRUE (flow->shown.empty());

    flow->okPressed();
    ASSERT_EQ (flow->getScreenState(), screenReady);
    flow->shown.clear();

    // Two posts before the message thread gets to them: one rebuild, the newer state.
    flow->postScreenState (screenNotRecognized);
    flow->postScreenState (screenReady);
    pumpFor (20);
    EXPECT_EQ (flow->shown, std::vector<int> ({screenReady}));
    EXPECT_EQ (flow->getPendingState(), int (noScreen));

    // A post that lands while the previous one is being applied brings a
    // second callback that finds nothing posted: the screen stays as it is.
    flow->triggerAsyncUpdate();
    pumpFor (20);
    EXPECT_EQ (flow->getScreenState(), screenReady);
    EXPECT_EQ (flow->shown.size(), 1u);
}

TEST_F (FlowTest, AnUpdateRunsFromStartToTheCompleteScreenWithTheProgressFollowingIt)
{
    // Long enough at a short turnaround for the progress to be seen on its way.
    const PackageFile larger (true, {20000, 62, 0, 0, 0, 0, 0, 0, 0, 5});
    bus.setTurnaround (std::chrono::microseconds (100));
    start (true, true, &larger);
    flow->okPressed();
    ASSERT_EQ (flow->getScreenState(), screenReady);

    // Start twice before the worker's first state is shown: one worker, one header.
    flow->okPressed();
    flow->okPressed();

    std::vector<double> progressSeen;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            progressSeen.push_back (flow->shownProgress());
            return flow->getScreenState() == screenComplete && !flow->isThreadRunning();
        }));
    pumpFor (60);

    EXPECT_EQ (countReports (commandHeader), 1);
    EXPECT_EQ (flow->shown.front(), screenReady);
    EXPECT_NE (std::find (flow->shown.begin(), flow->shown.end(), screenUpdating), flow->shown.end());
    EXPECT_EQ (flow->shown.back(), screenComplete);
    EXPECT_EQ (flow->shownProgress(), 1.0);
    EXPECT_GT (std::count_if (progressSeen.begin(), progressSeen.end(),
                              [] (double p) { return p > 0.0 && p < 1.0; }),
               0);

    // The mixer holds every section as the package has it.
    const auto state = bus.mixer (mixer);
    EXPECT_TRUE (state.imageComplete());
    EXPECT_EQ (countReports (commandStatus), 5); // four "working" answers, then the end

    // The result is final; Start again starts nothing, and the one button ends the program.
    const auto reports = bus.reportCount (mixer);
    flow->deviceRemoved();
    flow->okPressed();
    pumpFor (30);
    EXPECT_EQ (flow->getScreenState(), screenComplete);
    EXPECT_EQ (bus.reportCount (mixer), reports);
    EXPECT_EQ (flow->ended, 1);
}

TEST_F (FlowTest, CloseRightAfterStartWakesTheWorkerAndEndsOnceItHasFinished)
{
    start (true);
    pressOkThenStart();
    flow->quitProgram();

    // The worker may already have ended by the time the quit looks; either
    // way the program ends exactly once, after the worker.
    ASSERT_TRUE (pumpUntil ([&] { return flow->ended == 1; }));
    EXPECT_FALSE (flow->isThreadRunning());

    // The empty reply failed the header, and a refused header has no status
    // phase: the mixer saw the header alone, and nothing once the worker ended.
    pumpFor (50);
    EXPECT_EQ (countReports (commandHeader), 1);
    EXPECT_EQ (bus.reportCount (mixer), 1u);
    EXPECT_EQ (flow->ended, 1);
    EXPECT_NE (flow->getScreenState(), screenComplete);
}

TEST_F (FlowTest, AQuitDuringTheDataLetsTheWorkerFinishItsStatusPhaseFirst)
{
    // Enough data that the quit lands in the middle of it.
    bus.setTurnaround (std::chrono::microseconds (200));
    start (true);
    pressOkThenStart();

    ASSERT_TRUE (pumpUntil ([&] { return countReports (commandData) >= 3; }));
    flow->quitProgram();
    EXPECT_TRUE (flow->isThreadRunning());

    ASSERT_TRUE (pumpUntil ([&] { return flow->ended == 1; }));
    EXPECT_EQ (flow->getScreenState(), screenFailed);

    // The status phase ran to the mixer's end answer (four "working" answers,
    // then the end), through the message loop that the quit left running; a
    // blocked loop would have let the first status wait run out instead.
    const auto reports = bus.reports (mixer);
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.back()[0], commandStatus);
    EXPECT_EQ (countReports (commandStatus), 5);
    EXPECT_FALSE (bus.mixer (mixer).imageComplete());
}

TEST_F (FlowTest, ARemovalAfterTheWorkersResultCannotHideIt)
{
    start (true);
    flow->okPressed();

    // The mixer does not answer: the header's wait runs out while the ready
    // screen is still shown, and the worker posts its failure.
    SimulatedHidBus::Fault silent;
    silent.reportIndex = 0;
    silent.kind = SimulatedHidBus::FaultKind::noAnswer;
    bus.addFault (mixer, silent);

    flow->okPressed();
    ASSERT_TRUE (flow->waitForThreadToExit (5000));
    EXPECT_EQ (flow->getScreenState(), screenReady);
    EXPECT_EQ (flow->getPendingState(), screenFailed);

    // A removal reported before the result is applied.
    flow->deviceRemoved();
    pumpFor (30);

    EXPECT_EQ (flow->getScreenState(), screenFailed);
}

TEST_F (FlowTest, AMixerUnpluggedBeforeTheUpdatingScreenEndsInFailureNeverComplete)
{
    bus.setTurnaround (std::chrono::microseconds (500));
    start (true);
    pressOkThenStart();
    bus.unplug (mixer);

    ASSERT_TRUE (pumpUntil ([&] { return flow->ended == 0 && !flow->isThreadRunning(); }));
    pumpFor (60);

    EXPECT_EQ (flow->getScreenState(), screenFailed);
    EXPECT_EQ (std::find (flow->shown.begin(), flow->shown.end(), screenComplete), flow->shown.end());
}

TEST_F (FlowTest, AMixerUnpluggedAndPluggedInAgainDuringTheDataFailsTheUpdate)
{
    bus.setTurnaround (std::chrono::microseconds (200));
    start (true);
    pressOkThenStart();

    ASSERT_TRUE (pumpUntil (
        [&] { return flow->getScreenState() == screenUpdating && countReports (commandData) >= 2; }));
    bus.unplug (mixer);
    pumpFor (5);
    bus.plugInAgain (mixer);

    ASSERT_TRUE (
        pumpUntil ([&] { return !flow->isThreadRunning() && flow->getScreenState() != screenUpdating; }));
    EXPECT_EQ (flow->getScreenState(), screenFailed);
    EXPECT_EQ (std::find (flow->shown.begin(), flow->shown.end(), screenNotRecognized), flow->shown.end());
    EXPECT_EQ (std::find (flow->shown.begin(), flow->shown.end(), screenReady), flow->shown.begin());
}

TEST_F (FlowTest, AnInvalidPackageNeverReachesTheMixer)
{
    start (false);

    // The controller looks for another device type, so the mixer is not selected.
    EXPECT_EQ (flow->getDeviceController()->deviceState.load(), HidCtrl::DeviceState::none);
    EXPECT_EQ (flow->getPackage().valid, 0);
    EXPECT_EQ (flow->getPackage().version, -1);

    flow->okPressed();
    EXPECT_TRUE (flow->showsUpdateFileError());

    bus.unplug (mixer);
    bus.plugInAgain (mixer);
    pumpFor (30);
    EXPECT_TRUE (flow->showsUpdateFileError());

    flow->okPressed();
    pumpFor (30);
    EXPECT_EQ (flow->ended, 1);
    EXPECT_EQ (bus.reportCount (mixer), 0u);
}

TEST_F (FlowTest, ChoosingALanguageRebuildsTheScreenEvenWhenItIsTheSame)
{
    start (true);
    auto* loader = TxtLoader::getInstance();
    const int current = loader->getCurrentLanguage();

    flow->languageChosen (current);
    EXPECT_EQ (flow->shown.size(), 1u);
    EXPECT_EQ (loader->getCurrentLanguage(), current);

    // An index out of range changes nothing but still rebuilds.
    flow->languageChosen (numLanguages + 3);
    EXPECT_EQ (flow->shown.size(), 2u);
    EXPECT_EQ (loader->getCurrentLanguage(), current);
}

#if defined(_WIN32)
// Windows' end of the session during an update, sent as window messages to a
// window guarded as the program's main window is. Its own procedure does what
// JUCE's does with the query: it asks the program to quit, which is the
// screen's quit, waking the worker with an empty reply.
MainScreenFlow* flowOfWindow = nullptr;

LRESULT CALLBACK juceLikeProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
    {
        flowOfWindow->quitProgram();
        return FALSE; // JUCE says no while the program has not quit yet
    }

    return DefWindowProcW (window, message, wParam, lParam);
}

class SessionEndFlowTest : public FlowTest
{
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = juceLikeProcedure;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"KTRQ4SessionEndFlowTest";
        RegisterClassW (&windowClass);
        window = CreateWindowExW (0, windowClass.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
        ASSERT_NE (window, nullptr);
    }

    void TearDown() override
    {
        guard.reset();
        DestroyWindow (window);
        UnregisterClassW (L"KTRQ4SessionEndFlowTest", GetModuleHandleW (nullptr));
        FlowTest::TearDown();
    }

    // Hooked up as the application hooks up its main window.
    void guardWindow()
    {
        flowOfWindow = flow.get();
        SessionEndGuard::Hooks hooks;
        hooks.updateInProgress = [this] { return flow->updateInProgress(); };
        hooks.reason = [] { return std::wstring (L"Updating"); };
        hooks.endProgram = [this] { flow->quitProgram(); };
        guard = std::make_unique<SessionEndGuard> (window, std::move (hooks));
    }

    HWND window = nullptr;
    std::unique_ptr<SessionEndGuard> guard;
};

// Refused during the data, and cancelled by the user: the update runs on to
// the complete screen and the program stays until the user ends it.
TEST_F (SessionEndFlowTest, ARefusedEndOfSessionLeavesTheUpdateRunningToItsEnd)
{
    bus.setTurnaround (std::chrono::microseconds (200));
    start (true);
    guardWindow();
    pressOkThenStart();
    ASSERT_TRUE (pumpUntil ([&] { return countReports (commandData) >= 3; }));

    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    EXPECT_FALSE (guard->reasonShown().empty());
    EXPECT_EQ (SendMessageW (window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);

    ASSERT_TRUE (
        pumpUntil ([&] { return flow->getScreenState() == screenComplete && !flow->isThreadRunning(); }));
    EXPECT_TRUE (bus.mixer (mixer).imageComplete());
    EXPECT_EQ (flow->ended, 0);

    // Outside an update the query is JUCE's again: the program quits.
    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ (flow->ended, 1);
}

// The session ends regardless: the program ends as with a quit, after the
// worker's status phase.
TEST_F (SessionEndFlowTest, ASessionThatEndsRegardlessEndsTheProgramAsAQuitDoes)
{
    bus.setTurnaround (std::chrono::microseconds (200));
    start (true);
    guardWindow();
    pressOkThenStart();
    ASSERT_TRUE (pumpUntil ([&] { return countReports (commandData) >= 3; }));

    EXPECT_EQ (SendMessageW (window, WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ (SendMessageW (window, WM_ENDSESSION, TRUE, 0), 0);

    ASSERT_TRUE (pumpUntil ([&] { return flow->ended == 1; }));
    EXPECT_EQ (flow->getScreenState(), screenFailed);
    EXPECT_FALSE (bus.mixer (mixer).imageComplete());
}
#endif
