#pragma once

#include <optional>

#include "mainscreen/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's one window: always on top, centred, not resizable, with the
    system's title bar and no buttons in it. It shows the main component, which
    it owns through its content slot; a close request on the window is ignored
    (the screen's own buttons end the program). */
class MainWindow : public juce::ResizableWindow
{
public:
    /** The window's size: the 420 x 170 component in a 3-pixel frame, and the client area
        once the title bar is the system's. */
    static constexpr int width = 426, height = 176;

    /** The package is looked for beside the executable unless a file is given. The window is
        centred on the screen unless a top left position is given. */
    explicit MainWindow (const juce::File& packageLocation = getUpdatePackageLocation (updatePackageFileName),
                         std::optional<juce::Point<int>> position = std::nullopt);
    ~MainWindow() override;

    /** The frame JUCE draws itself until the system's title bar takes over: 3 pixels on each
        side, the frame the window's size was designed with (the framework's own default is
        now 1 pixel), so that the 420 x 170 component makes a 426 x 176 window and, once the
        title bar is the system's, a 426 x 176 client area. */
    juce::BorderSize<int> getBorderThickness() override;

    /** The content; owned by the window's content slot, never deleted through this pointer. */
    MainComponent* mainComponent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
