/*
 * Computes both windows' top-left corners on the screen's free area. The panel is tried to the
 * right of the updater, then to its left. Only where neither side fits does the updater move too:
 * the pair is centred and the panel is held inside the area.
 */
#include "PanelPlacement.h"

PanelPlacement placePanelBesideUpdater (juce::Rectangle<int> area, juce::Rectangle<int> updater,
                                        juce::Rectangle<int> panel, int gap)
{
    PanelPlacement placement{updater.getPosition(), {}};

    // The panel's top, centred down the screen but never above it, nor below
    // its bottom while it fits.
    const int panelY = juce::jmax (area.getY(), juce::jmin (area.getCentreY() - panel.getHeight() / 2,
                                                            area.getBottom() - panel.getHeight()));

    const int rightX = updater.getRight() + gap;
    const int leftX = updater.getX() - gap - panel.getWidth();

    if (rightX + panel.getWidth() <= area.getRight())
        placement.panel = {rightX, panelY};
    else if (leftX >= area.getX())
        placement.panel = {leftX, panelY};
    else
    {
        // Example: an area 1024 wide from x 0, an updater 600 wide at x 212, a panel 400 wide and
        // a gap of 24. The right side would end at 1236 and the left would start at -212, so
        // together is 1024. left becomes 0, and the panel goes to min(624, 624) = 624.
        const int together = updater.getWidth() + gap + panel.getWidth();
        const int left = area.getX() + juce::jmax (0, (area.getWidth() - together) / 2);
        placement.updater.setX (left);
        placement.panel = {juce::jmax (area.getX(), juce::jmin (left + updater.getWidth() + gap,
                                                                area.getRight() - panel.getWidth())),
                           panelY};
    }

    return placement;
}
