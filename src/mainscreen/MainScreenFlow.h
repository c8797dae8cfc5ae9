#pragma once

#include "device/HidCtrl.h"
#include "update/ScreenState.h"
#include "update/ReplyMailbox.h"
#include "update/UpdatePackage.h"
#include "update/UpdateTransfer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The main screen's state machine and its meeting point with the update
    worker, without any display: what the screen shows (screenState), the
    state posted for the message thread to apply (pendingState under
    stateLock), the device notifications, the buttons' meaning, the worker
    thread and the way the program ends.

    The main component derives from it and adds the controls and the drawing
    (updateScreen, endProgram); tests derive from it directly, so that the
    rules and the threads can be driven without a display and under the
    thread sanitizer.

    Threads: everything runs on the message thread except run() (the worker,
    thread name "MainComponent") and the TransferHost calls it makes. The two
    meet only in the reply mailbox (the mixer's answers), in pendingState under
    stateLock with the asynchronous update (the worker's states), in
    workerProgress (an atomic the worker writes and the message thread copies
    into progress, the value the progress bar reads) and in the pause event
    that a quit cuts short.
*/
class MainScreenFlow : public juce::AsyncUpdater,
                       public juce::Thread,
                       public HidHandler,
                       private TransferHost,
                       private juce::Timer
{
public:
    MainScreenFlow();
    ~MainScreenFlow() override;

    /** Reads and judges the package file; an invalid one leaves valid 0, version -1 and total 0.
        Returns the sentence that names the failing check (the one `ktrq4-upd info` prints), empty
        when the package is valid. */
    juce::String loadPackage (const juce::File& packageFile);

    /** Creates the device controller and starts it with this as its listener; the package's valid
        flag selects the device type it looks for. The result is not looked at: a controller that
        could not start simply never reports a device. */
    void startDeviceController();

    /** Stops and deletes the device controller (no notification arrives after it). */
    void stopDeviceController();

    // The state machine, message thread ----------------------------------------------

    /** Shows newState, unless the screen is final: a result screen, or any screen but the
        language screen while the package is invalid (the update-file error). The same state
        again rebuilds the screen. */
    void setScreenState (int newState);

    /** Any thread: hands a state to the message thread (the latest post wins). */
    void postScreenState (int newState);

    /** The right-hand button: OK on the language screen, Start on the ready screen; anywhere
        else it ends the program. */
    void okPressed();

    /** The language was chosen again: the screen is rebuilt in it. */
    void languageChosen (int languageIndex);

    /** Ends the program: wakes a waiting worker with an empty reply and cuts its pauses short;
        the program ends (endProgram) once the worker has finished. The message loop keeps
        running meanwhile, so the worker still receives the mixer's answers of its status phase. */
    void quitProgram();

    /** Whether the update worker runs: from Start until the transfer and its status phase
        have ended. */
    bool updateInProgress() const { return isThreadRunning(); }

    // HidHandler: the device controller's notifications, message thread.
    void deviceRemoved() override;
    void deviceArrived() override;
    void inputReceived() override;

    // Read access, message thread ---------------------------------------------------
    int getScreenState() const noexcept { return screenState; }
    int getPendingState() const;
    int getDeviceFirmwareVersion() const noexcept { return deviceFirmwareVersion; }
    const UpdatePackage& getPackage() const noexcept { return package; }
    HidCtrl* getDeviceController() const noexcept { return hidCtrl.get(); }

    /** The update-file error replaces every screen but the language screen while the package
        is invalid. */
    bool showsUpdateFileError() const noexcept { return package.valid == 0 && screenState != screenLanguage; }

    /** The time limits of the transfer; tests shorten them. Set before Start. */
    TransferTimeouts timeouts;

protected:
    /** Rebuilds what the screen shows for screenState. Message thread. */
    virtual void updateScreen() = 0;

    /** Asks the application to end; called once, after the worker has finished. */
    virtual void endProgram() = 0;

    /** Releases a running worker as a quit does and waits for it with no time limit. Derived
        classes call it first in their destructor, before anything the worker uses goes away. */
    void releaseWorker();

    /** The fraction the progress bar shows; written on the message thread only. */
    double progress = 0.0;

private:
    // juce::AsyncUpdater: applies the posted state.
    void handleAsyncUpdate() override;

    // juce::Thread: the update worker.
    void run() override;

    // TransferHost, worker thread.
    void postState (ScreenState state) override { postScreenState (static_cast<int> (state)); }
    void setProgress (double value) override { workerProgress.store (value); }
    bool sendReport (const OutputReport& report) override;
    void pause (int milliseconds) override;

    // juce::Timer: copies the worker's progress for the progress bar and notices the worker's end.
    void timerCallback() override;
    void startWorker();
    void wakeWorkerToEnd();
    void finishQuit();

    juce::CriticalSection stateLock;
    int pendingState = noScreen; // guarded by stateLock
    int screenState = screenLanguage;
    int deviceFirmwareVersion = -1;
    UpdatePackage package;
    juce::File packageFile;
    std::unique_ptr<HidCtrl> hidCtrl;
    ReplyMailbox mailbox;
    double devicePercent = 0.0; // the worker's
    std::atomic<double> workerProgress{0.0};
    juce::WaitableEvent pauseEvent{true};
    std::atomic<bool> quitRequested{false};
    bool updateStarted = false;
    bool programEnded = false;

    JUCE_DECLARE_NON_COPYABLE (MainScreenFlow)
};
