#include "MainWindow.h"

#include "app/Application.h"
#include "app/WindowSize.h"

MainWindow::MainWindow (const juce::File& packageLocation, std::optional<juce::Point<int>> position)
    : juce::ResizableWindow (Application::applicationName, true)
{
    mainComponent = new MainComponent (packageLocation);

    // The window fits itself around the 420 x 170 component inside JUCE's own
    // 3-pixel frame (426 x 176); once the system's title bar replaces that
    // frame, the component gets the whole 426 x 176 client area.
    setContentOwned (mainComponent, true);
    jassert (getWidth() == width && getHeight() == height);
    centreWithSize (getWidth(), getHeight());

    if (position)
        setTopLeftPosition (*position);

    setAlwaysOnTop (true);

    // The system's title bar is taken before the window is shown: switching
    // replaces the native window, and a window shown first would appear and
    // vanish again, under another title, before the real one.
    setUsingNativeTitleBar (true);
    setVisible (true);
    holdNativeWindowSize (*this);
}

MainWindow::~MainWindow()
{
    // The content slot deletes the main component.
    mainComponent = nullptr;
}

juce::BorderSize<int> MainWindow::getBorderThickness()
{
    if (isUsingNativeTitleBar() || isKioskMode())
        return {};

    return juce::BorderSize<int> (3);
}
