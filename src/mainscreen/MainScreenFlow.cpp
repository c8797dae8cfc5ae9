#include "MainScreenFlow.h"

#include "lang/TxtLoader.h"

namespace
{
// How often the message thread copies the worker's progress for the progress
// bar, which redraws at about the same rate.
constexpr int progressCopyIntervalMs = 30;
} // namespace

MainScreenFlow::MainScreenFlow()
    : juce::Thread ("MainComponent")
{
}

MainScreenFlow::~MainScreenFlow()
{
    releaseWorker();
    stopDeviceController();
}

juce::String MainScreenFlow::loadPackage (const juce::File& file)
{
    packageFile = file;
    package = UpdatePackage{};

    return loadUpdatePackage (package, file).describe();
}

void MainScreenFlow::startDeviceController()
{
    hidCtrl = std::make_unique<HidCtrl>();
    hidCtrl->start (this, package.valid);
}

void MainScreenFlow::stopDeviceController()
{
    if (hidCtrl != nullptr)
        hidCtrl->stop();

    hidCtrl.reset();
}

void MainScreenFlow::setScreenState (int newState)
{
    if (showsUpdateFileError())
        return;

    if (screenState == screenComplete || screenState == screenFailed)
        return;

    screenState = newState;
    updateScreen();
}

void MainScreenFlow::postScreenState (int newState)
{
    const juce::ScopedLock lock (stateLock);
    pendingState = newState;
    triggerAsyncUpdate();
}

int MainScreenFlow::getPendingState() const
{
    const juce::ScopedLock lock (stateLock);
    return pendingState;
}

void MainScreenFlow::handleAsyncUpdate()
{
    // On the language screen a posted state waits: the user's OK decides
    // where to go from there.
    if (screenState <= screenLanguage)
        return;

    const juce::ScopedLock lock (stateLock);

    // Two posts can bring two callbacks when the second arrives while the
    // first is being applied; the second then finds nothing to apply, and an
    // empty state must never reach the screen.
    if (pendingState != noScreen)
        setScreenState (pendingState);

    pendingState = noScreen;
}

void MainScreenFlow::okPressed()
{
    if (screenState == screenLanguage)
    {
        const bool present = hidCtrl != nullptr && hidCtrl->deviceState.load() != HidCtrl::DeviceState::none;
        deviceFirmwareVersion = present ? hidCtrl->firmwareVersion : -1;
        setScreenState (present ? screenReady : screenNotRecognized);
    }
    else if (screenState == screenReady && package.valid == 1)
    {
        startWorker();
    }
    else
    {
        quitProgram();
    }
}

void MainScreenFlow::languageChosen (int languageIndex)
{
    auto* loader = TxtLoader::getInstance();

    if (languageIndex != loader->getCurrentLanguage())
        loader->setLanguage (languageIndex);

    updateScreen();
}

void MainScreenFlow::startWorker()
{
    // One update per run: a Start pressed again, even after the worker has
    // ended and before its result is shown, starts nothing.
    if (updateStarted || quitRequested.load())
        return;

    updateStarted = true;
    mailbox.resetSignal();
    startThread();
    startTimer (progressCopyIntervalMs);
}

// A waiting worker finds an empty reply, its pauses end at once, and Start
// starts nothing any more.
void MainScreenFlow::wakeWorkerToEnd()
{
    mailbox.wakeWithEmptyReply();
    quitRequested.store (true);
    pauseEvent.signal();
}

void MainScreenFlow::quitProgram()
{
    wakeWorkerToEnd();

    if (isThreadRunning())
    {
        // The timer ends the program once the worker has finished.
        startTimer (progressCopyIntervalMs);
        return;
    }

    finishQuit();
}

void MainScreenFlow::finishQuit()
{
    stopTimer();
    stopThread (-1);

    if (!programEnded)
    {
        programEnded = true;
        endProgram();
    }
}

void MainScreenFlow::releaseWorker()
{
    wakeWorkerToEnd();
    stopThread (-1);
    stopTimer();
    cancelPendingUpdate();
}

void MainScreenFlow::timerCallback()
{
    progress = workerProgress.load();

    if (isThreadRunning())
        return;

    stopTimer();

    if (quitRequested.load())
        finishQuit();
}

void MainScreenFlow::deviceRemoved()
{
    deviceFirmwareVersion = -1;

    // Once the transfer has started the mailbox wakes the worker with an
    // empty reply, and the screen is left to the worker.
    if (!mailbox.deviceChanged())
        postScreenState (screenNotRecognized);
}

void MainScreenFlow::deviceArrived()
{
    deviceFirmwareVersion = hidCtrl != nullptr ? hidCtrl->firmwareVersion : -1;

    if (!mailbox.deviceChanged())
        postScreenState (screenReady);
}

void MainScreenFlow::inputReceived()
{
    // The mailbox keeps at most a reply's worth of the report.
    if (hidCtrl != nullptr)
        mailbox.deliverInput (hidCtrl->input, hidCtrl->inputLength);
}

void MainScreenFlow::run()
{
    runUpdateTransfer (package, packageFile, mailbox, *this, devicePercent, timeouts);
}

bool MainScreenFlow::sendReport (const OutputReport& report)
{
    return hidCtrl != nullptr && hidCtrl->write (report.data(), TransferProtocol::reportSize);
}

void MainScreenFlow::pause (int milliseconds)
{
    pauseEvent.wait (milliseconds);
}
