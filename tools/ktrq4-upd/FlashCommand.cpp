// ktrq4-upd flash: writes a package into the mixer from the command line,
// through the same reader, device controller and transfer engine as the
// window.

#include "Commands.h"
#include "ConsoleInterrupt.h"
#include "DeviceReport.h"
#include "Manual.h"
#include "ProgressDisplay.h"

#include "device/HidBusBackend.h"
#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"
#include "device/bus/usb/UsbHidBus.h"
#include "lang/FormatText.h"
#include "update/MailboxRelay.h"
#include "update/UpdateTransfer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
/** Whether stderr is a terminal, where the progress redraws one line. */
bool stderrIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (fileno (stderr)) != 0;
#endif
}

struct FlashOptions
{
    juce::File package;
    bool simulate = false;
    double waitSeconds = 0.0;
    juce::File trace;
    int simTurnaroundUs = 1000;
    TransferTimeouts timeouts;
};

// The flash command's side of the transfer: reports go to the controller
// (and to the trace file), progress to stderr, and the controller's
// notifications to the reply mailbox.
class FlashHost : public TransferHost
{
public:
    FlashHost (HidCtrl& c, ReplyMailbox& m, std::FILE* traceFile)
        : relay (c, m)
        , ctrl (c)
        , mailbox (m)
        , trace (traceFile)
        , display (stderr, stderrIsTerminal())
    {
    }

    // TransferHost, on the worker thread.
    void postState (ScreenState state) override { lastState.store (state); }

    void setProgress (double value) override { display.show (phase, value); }

    bool sendReport (const OutputReport& report) override
    {
        phase = report[0] == TransferProtocol::commandHeader   ? "Starting"
                : report[0] == TransferProtocol::commandStatus ? "Finishing"
                                                               : "Writing";

        if (trace != nullptr)
        {
            char line[TransferProtocol::reportSize * 2 + 2];

            for (int i = 0; i < TransferProtocol::reportSize; ++i)
                std::snprintf (line + 2 * i, 3, "%02x", report[size_t (i)]);

            line[TransferProtocol::reportSize * 2] = '\n';
            line[TransferProtocol::reportSize * 2 + 1] = 0;
            std::fputs (line, trace);
        }

        return ctrl.write (report.data(), TransferProtocol::reportSize);
    }

    void pause (int milliseconds) override { pauseEvent.wait (milliseconds); }

    // The controller's listener: a device removed or selected during the
    // transfer wakes the worker with an empty reply; before it, the waiting
    // loop reads the controller's state.
    MailboxRelay relay;

    void finishDisplay() { display.finish(); }
    void notice (const juce::String& text) { display.notice (text); }

    std::atomic<int> lastState{noScreen};

private:
    HidCtrl& ctrl;
    ReplyMailbox& mailbox;
    std::FILE* trace;
    ProgressDisplay display;
    juce::String phase{"Starting"};
    juce::WaitableEvent pauseEvent;
};

class TransferThread : public juce::Thread
{
public:
    TransferThread (const UpdatePackage& p, const juce::File& f, ReplyMailbox& m, FlashHost& h,
                    const TransferTimeouts& t)
        : juce::Thread ("Update transfer")
        , package (p)
        , file (f)
        , mailbox (m)
        , host (h)
        , timeouts (t)
    {
    }

    void run() override
    {
        ok = runUpdateTransfer (package, file, mailbox, host, devicePercent, timeouts);
        finished.store (true);
    }

    std::atomic<bool> finished{false};
    bool ok = false;

private:
    const UpdatePackage& package;
    const juce::File file;
    ReplyMailbox& mailbox;
    FlashHost& host;
    const TransferTimeouts timeouts;
    double devicePercent = 0.0;
};

int parseFlashOptions (const juce::StringArray& args, FlashOptions& options)
{
    juce::StringArray files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto needValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        juce::String value;

        if (arg == "--simulate")
        {
            options.simulate = true;
        }
        else if (arg == "--wait")
        {
            if (!needValue (value) || !value.containsOnly ("0123456789.") || value.isEmpty())
                return usageError ("--wait needs a number of seconds");

            options.waitSeconds = value.getDoubleValue();
        }
        else if (arg == "--trace")
        {
            if (!needValue (value) || value.isEmpty())
                return usageError ("--trace needs a file name");

            options.trace = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--sim-turnaround-us")
        {
            if (!needValue (value) || !value.containsOnly ("0123456789") || value.isEmpty() ||
                value.length() > 7)
                return usageError ("--sim-turnaround-us needs a whole number of microseconds");

            options.simTurnaroundUs = value.getIntValue();
        }
        else if (arg == "--answer-timeout-ms" || arg == "--data-timeout-ms")
        {
            // For test benches that make a mixer fail on purpose: how long an
            // answer is waited for, instead of 10 s (header, section start,
            // status) and 180 s (data).
            if (!needValue (value) || !value.containsOnly ("0123456789") || value.isEmpty() ||
                value.length() > 7 || value.getIntValue() == 0)
                return usageError (arg + " needs a whole number of milliseconds, at least 1");

            (arg == "--answer-timeout-ms" ? options.timeouts.answerMs : options.timeouts.dataAnswerMs) =
                value.getIntValue();
        }
        else if (arg.startsWith ("--"))
        {
            return usageError ("unknown option " + arg.quoted());
        }
        else
        {
            files.add (arg);
        }
    }

    if (files.size() != 1 || files[0].isEmpty())
        return usageError ("flash takes exactly one package file");

    options.package = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    return exitOk;
}
} // namespace

int runFlash (const juce::StringArray& args)
{
    FlashOptions options;

    if (const int status = parseFlashOptions (args, options); status != exitOk)
        return status;

    // The package is judged completely before any device is touched.
    UpdatePackage package;
    const auto diagnosis = loadUpdatePackage (package, options.package);

    if (package.valid == 0)
    {
        std::fprintf (stderr, "ktrq4-upd flash: %s is not a valid package: %s\n",
                      options.package.getFullPathName().toRawUTF8(), diagnosis.describe().toRawUTF8());
        return exitUsage;
    }

    std::FILE* trace = nullptr;

    if (options.trace != juce::File())
    {
        trace = std::fopen (options.trace.getFullPathName().toRawUTF8(), "w");

        if (trace == nullptr)
            return usageError ("cannot write the trace file " + options.trace.getFullPathName().quoted());
    }

    const juce::ScopedJuceInitialiser_GUI messageThread;

    // The simulated mixer, when asked for, is a KTR-Q4 in update mode with
    // firmware 1.00 on a bus of its own; otherwise the real USB bus.
    std::unique_ptr<HidBusBackend> backend;
    UsbHidBus* usbBus = nullptr;

    if (options.simulate)
    {
        auto simulated = std::make_unique<SimulatedHidBus>();
        simulated->setTurnaround (std::chrono::microseconds (options.simTurnaroundUs));
        simulated->setRecordReports (false);
        simulated->plugIn (SimulatedHidBus::mixerTypeCode, 100);
        backend = std::move (simulated);
    }
    else
    {
        auto usb = UsbHidBus::createForSystem();
        usbBus = usb.get();
        backend = std::move (usb);
    }

    setHidBusBackend (backend.get());

    ReplyMailbox mailbox;
    HidCtrl ctrl;
    FlashHost host (ctrl, mailbox, trace);

    auto finish = [&] (int status)
    {
        ctrl.stop();
        setHidBusBackend (nullptr);

        if (trace != nullptr)
            std::fclose (trace);

        return status;
    };

    if (!ctrl.start (&host.relay, 1))
    {
        std::fprintf (stderr, "ktrq4-upd flash: the device layer could not be started\n");
        return finish (exitFailed);
    }

    ConsoleInterrupt::watch();

    // Wait for the mixer, pumping the message loop so that arrivals are seen.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.waitSeconds * 1000.0;

    while (ctrl.deviceState.load() == HidCtrl::DeviceState::none &&
           juce::Time::getMillisecondCounterHiRes() < deadline && ConsoleInterrupt::count() == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Ctrl-C while waiting ends here, also when a mixer turned up in the
    // same moment: nothing has been sent to it yet.
    if (ConsoleInterrupt::count() != 0)
    {
        std::fprintf (stderr, "ktrq4-upd flash: interrupted before the update started; nothing was sent\n");
        return finish (exitFailed);
    }

    if (ctrl.deviceState.load() == HidCtrl::DeviceState::none)
    {
        // A mixer that is there but cannot be opened (another updater holds
        // it, say) is not offered: say why and what fixes it, rather than
        // telling the user to connect it. A device that only shares the
        // mixer's ids is named too, with the steps to connect the mixer.
        juce::String failures;
        bool mixerThere = false;

        if (usbBus != nullptr)
        {
            for (const auto& device : usbBus->listDevices())
            {
                mixerThere = mixerThere || !device.notMixer;

                if (device.openError != 0 || device.notMixer)
                    failures << "ktrq4-upd flash: " << unusableDeviceText (device) << "\n";
            }
        }

        if (!mixerThere)
            failures << connectionSteps();

        failures << notRecognizedHelpLine();

        std::fprintf (stderr, "%s", failures.toRawUTF8());
        return finish (exitUsage);
    }

    std::printf ("Mixer firmware:  %s\n", ("Ver. " + versionNumberText (ctrl.firmwareVersion)).toRawUTF8());
    std::printf ("Package version: %s\n", ("Ver. " + versionNumberText (package.version)).toRawUTF8());
    std::fflush (stdout);

    // The worker runs the transfer; this thread is the message thread that
    // hands the mixer's answers over to it.
    mailbox.resetSignal();
    TransferThread worker (package, options.package, mailbox, host, options.timeouts);
    worker.startThread();

    int interruptsSeen = 0;

    while (!worker.finished.load())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // Ctrl-C does what the window's quit does: the worker is woken with
        // an empty reply and the program waits for it to end, so the mixer is
        // never left in the middle of a section by a half-dead process.
        if (const int count = ConsoleInterrupt::count(); count != interruptsSeen)
        {
            interruptsSeen = count;
            host.notice ("Interrupted: stopping the update and waiting for the mixer.");
            mailbox.wakeWithEmptyReply();
        }
    }

    worker.stopThread (-1);
    host.finishDisplay();

    const bool ok = worker.ok && host.lastState.load() == screenComplete;
    std::printf ("%s\n", ok ? "Update complete." : "Update failed.");
    return finish (ok ? exitOk : exitFailed);
}
