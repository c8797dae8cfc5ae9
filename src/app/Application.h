#pragma once

#include "app/MainWindow.h"
#include "look/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class InstanceChannel;
class RepaintFallback;
class SessionEndGuard;

namespace QuitSignals
{
class Watcher;
}

/** A window that the program shows beside its main window for as long as it runs (the
    simulated mixer's panel); the real program has none. */
struct CompanionWindow
{
    /** Makes the window; it is made before the main window. */
    std::function<std::unique_ptr<juce::Component>()> make;

    /** Places the companion beside the main window before either is shown. mainWindow: where
        the main window would be, centred on the main display. Returns the top left the main
        window takes instead. Without it, the main window stays centred. */
    std::function<juce::Point<int> (juce::Rectangle<int> mainWindow, juce::Component& companion)> arrange;
};

/** The application object: one running instance per user, the main window,
    and the way the program ends. */
class Application : public juce::JUCEApplication
{
public:
    static constexpr const char* applicationName = "KTRQ4MixerUpdateProgram";
    static constexpr const char* applicationVersion = "0.8.0.0";

    explicit Application (CompanionWindow companionWindow = {});
    ~Application() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The system asks the program to end (log-out, shutdown, a quit signal): the screen's
        own way out, so that an update in progress finishes its status phase first. On Windows
        an end-of-session query during an update is refused before it gets here (SessionEnd.h);
        a session that ends regardless comes here too. */
    void systemRequestedQuit() override;

#if JUCE_LINUX
    /** Keeps a second start of this user's out and hands its command line to the running
        instance, before anything else of the program starts. */
    bool initialiseApp() override;
#endif

#if JUCE_WINDOWS
    /** Why the program holds up the end of the session while it updates: the updating
        screen's texts in the current language. */
    static juce::String sessionEndRefusal();
#endif

    MainWindow* getMainWindow() const noexcept
    {
        return mainWindow.get();
    }

private:
    std::unique_ptr<AppLookAndFeel> lookAndFeel;
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<QuitSignals::Watcher> quitWatcher;
    std::unique_ptr<MainWindow> mainWindow;
    CompanionWindow companionWindow;
    std::unique_ptr<juce::Component> companion;
#if JUCE_WINDOWS
    std::unique_ptr<RepaintFallback> repaintFallback;
    std::vector<std::unique_ptr<SessionEndGuard>> sessionEndGuards; // main window, companion
#endif

    JUCE_DECLARE_NON_COPYABLE (Application)
};

/** Runs the program: the application object, its window and the message loop. The caller has
    installed the HID bus backend and blocked the quit signals. Returns the exit code. */
int runUpdaterProgram (int argc, char* argv[], CompanionWindow companionWindow = {});
