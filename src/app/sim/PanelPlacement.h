#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the updater's window and the simulated mixer's panel go. */
struct PanelPlacement
{
    juce::Point<int> updater; // top left of the updater's window
    juce::Point<int> panel;   // top left of the panel
};

/** Places the panel beside the updater on a screen's free area so that both show whole: the
    updater stays where it is (centred, as the real program places it) and the panel goes to its
    right where there is room, else to its left. Where neither side has room (a 1024 x 768
    screen), the two go side by side, centred together, the updater on the left. Only a screen
    narrower than both together makes the panel overlap; the updater, always on top, then stays
    whole and the panel is kept on the screen. gap is left between the two windows for the
    window manager's frames. Sizes are of the client areas. */
PanelPlacement placePanelBesideUpdater (juce::Rectangle<int> area, juce::Rectangle<int> updater,
                                        juce::Rectangle<int> panel, int gap);
