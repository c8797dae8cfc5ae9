#include "MainWindow.h"

#include "app/Application.h"
#include "app/WindowSize.h"

MainWindow::MainWindow (const juce::File& packageLocation)
    : juce::ResizableWindow (Application::applicationName, true)
{
    mainComponent = new MainComponent (packageLocation);

    // The window fits itself around the 420 x 170 component inside JUCE's own
    // 3-pixel frame (426 x 176); once the system's title bar replaces that
    // frame, the component gets the whole 426 x 176 client area.
    setContentOwned (mainComponent, true);
    centreWithSize (getWidth(), getHeight());
    setAlwaysOnTop (true);
    setVisible (true);
    setUsingNativeTitleBar (true);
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
