#include "Application.h"

#include "app/Foreground.h"
#include "app/InstanceChannel.h"
#include "app/QuitSignals.h"
#include "app/WindowSize.h"

#if JUCE_WINDOWS
#include "app/RepaintFallback.h"
#include "app/SessionEnd.h"
#include "lang/FormatText.h"
#include "lang/TxtLoader.h"
#endif

Application::Application (CompanionWindow companion_)
    : companionWindow (std::move (companion_))
{
}

Application::~Application() = default;

bool Application::moreThanOneInstanceAllowed()
{
    allowAnyProcessToTakeForeground();

#if JUCE_LINUX
    // JUCE's own check on Linux is a machine-wide lock file and cannot reach
    // the running instance; the per-user instance channel (initialiseApp)
    // keeps a second start out instead.
    return true;
#else
    return false;
#endif
}

#if JUCE_LINUX
bool Application::initialiseApp()
{
    instanceChannel = std::make_unique<InstanceChannel> (applicationName);

    if (instanceChannel->claimOrPassOn (getCommandLineParameters()) == InstanceChannel::Role::passedOn)
    {
        // The running instance has our command line and comes to the front.
        instanceChannel.reset();
        return false;
    }

    // What the framework's own start adds on Linux is the base class's start.
    return juce::JUCEApplicationBase::initialiseApp();
}
#endif

void Application::initialise (const juce::String&)
{
    // Every font of the program resolves through the base look, so it is the
    // default before anything is drawn and outlives every component.
    lookAndFeel = std::make_unique<AppLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    quitWatcher = std::make_unique<QuitSignals::Watcher> ([this] { systemRequestedQuit(); });

    if (instanceChannel != nullptr)
        instanceChannel->listen ([this] (const juce::String& commandLine)
                                 { anotherInstanceStarted (commandLine); });

    // A companion window comes first: the window that appears last is the one
    // the window manager gives the focus to, and that must be the main window.
    // It is placed beside where the main window will be centred, and shown,
    // before the main window is made.
    std::optional<juce::Point<int>> mainWindowPosition;

    if (companionWindow.make)
    {
        companion = companionWindow.make();

        if (companionWindow.arrange)
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                mainWindowPosition = companionWindow.arrange (
                    display->userArea.withSizeKeepingCentre (MainWindow::width, MainWindow::height),
                    *companion);

        // Its size held fixed for the window manager, as the main window's is:
        // without it, two windows mapped in quick succession sometimes left
        // the companion in the screen's corner at its smallest size.
        companion->setVisible (true);
        holdNativeWindowSize (*companion);
    }

    mainWindow =
        std::make_unique<MainWindow> (getUpdatePackageLocation (updatePackageFileName), mainWindowPosition);

#if JUCE_WINDOWS
    // JUCE hands repaints to Windows at the display's refresh signal, which
    // some displays (Wine's among them) never give; see RepaintFallback.h.
    repaintFallback = std::make_unique<RepaintFallback> (*mainWindow);

    // The end of the session must not abort an update: see SessionEnd.h. Windows asks every
    // top-level window, and JUCE's procedure of each would quit: the companion's as well.
    for (auto* window : {static_cast<juce::Component*> (mainWindow.get()), companion.get()})
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;

        if (peer == nullptr)
            continue;

        SessionEndGuard::Hooks hooks;
        hooks.updateInProgress = [this]
        {
            return mainWindow != nullptr && mainWindow->mainComponent != nullptr &&
                   mainWindow->mainComponent->updateInProgress();
        };
        hooks.reason = [] { return std::wstring (sessionEndRefusal().toWideCharPointer()); };
        hooks.endProgram = [this] { systemRequestedQuit(); };
        sessionEndGuards.push_back (
            std::make_unique<SessionEndGuard> (peer->getNativeHandle(), std::move (hooks)));
    }
#endif
}

#if JUCE_WINDOWS
juce::String Application::sessionEndRefusal()
{
    // The updating screen's own two texts, in the language the screen shows.
    auto* loader = TxtLoader::getInstance();
    return formatText (loader->getText (strUpdating), loader->getText (strModelName).toRawUTF8()) + " " +
           loader->getText (strPleaseWait);
}
#endif

void Application::shutdown()
{
#if JUCE_WINDOWS
    sessionEndGuards.clear();
    repaintFallback.reset();
#endif
    mainWindow.reset();
    companion.reset();
    quitWatcher.reset();
    instanceChannel.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void Application::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr && mainWindow->isVisible())
        mainWindow->toFront (true);
}

void Application::systemRequestedQuit()
{
    if (mainWindow != nullptr && mainWindow->mainComponent != nullptr)
        mainWindow->mainComponent->quitProgram();
    else
        quit();
}

int runUpdaterProgram (int argc, char* argv[], CompanionWindow companionWindow)
{
    static CompanionWindow companion;
    companion = std::move (companionWindow);
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new Application (companion); };
#if JUCE_WINDOWS
    // JUCE reads the command line from Windows itself there (GetCommandLineW).
    juce::ignoreUnused (argc, argv);
    return juce::JUCEApplicationBase::main();
#else
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
#endif
}
