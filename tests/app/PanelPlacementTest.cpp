// Where the simulated program puts its two windows: both whole on the screen
// wherever the screen has room for both, the updater centred where the panel
// fits beside it.

#include "app/sim/PanelPlacement.h"

#include <gtest/gtest.h>

namespace
{
using Rect = juce::Rectangle<int>;

// The updater's client area is 426 x 176 and the panel's 400 x 444, as the
// programs make them; the updater arrives centred on the area.
Rect centredUpdater (Rect area)
{
    return Rect (426, 176).withCentre (area.getCentre());
}

TEST (PanelPlacement, BothWindowsShowWholeWhereTheScreenHasRoom)
{
    const struct
    {
        const char* name;
        Rect area;
        juce::Point<int> updater, panel; // expected top-left corners, worked out by hand
    } cases[] = {
        // Room on the right of the centred updater: the updater stays.
        // 1920 / 2 - 213 = 747; 747 + 426 + 24 = 1197; (1080 - 444) / 2 = 318.
        {"1920 x 1080", {0, 0, 1920, 1080}, {747, 452}, {1197, 318}},
        // A screen whose free area starts right of a side panel of 64.
        {"1920 x 1080 beside a side panel", {64, 0, 1856, 1080}, {779, 452}, {1229, 318}},
        // No room on either side of the centred updater: the two side by side,
        // centred together. (1024 - 850) / 2 = 87; 87 + 426 + 24 = 537.
        {"1024 x 768", {0, 0, 1024, 768}, {87, 296}, {537, 162}},
        // 1280 x 720: 640 + 213 + 24 + 400 = 1277 fits on the right.
        {"1280 x 720", {0, 0, 1280, 720}, {427, 272}, {877, 138}},
        // A top bar of 32: the panel's top is centred in what is left.
        // 32 + (736 - 444) / 2 = 178; the updater: 32 + (736 - 176) / 2 = 312.
        {"1024 x 768 under a top bar", {0, 32, 1024, 736}, {87, 312}, {537, 178}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto updater = centredUpdater (c.area);
        const auto placed = placePanelBesideUpdater (c.area, updater, Rect (400, 444), 24);
        EXPECT_EQ (placed.updater, c.updater);
        EXPECT_EQ (placed.panel, c.panel);

        const auto updaterNow = updater.withPosition (placed.updater);
        const auto panelNow = Rect (400, 444).withPosition (placed.panel);
        EXPECT_TRUE (c.area.contains (updaterNow)) << updaterNow.toString();
        EXPECT_TRUE (c.area.contains (panelNow)) << panelNow.toString();
        EXPECT_GE (
            juce::jmax (panelNow.getX() - updaterNow.getRight(), updaterNow.getX() - panelNow.getRight()), 24)
            << "the windows are less than the gap apart";
    }
}

TEST (PanelPlacement, OnAScreenNarrowerThanBothTheUpdaterStaysWhole)
{
    // 800 x 600: 426 + 24 + 400 = 850 does not fit. The updater goes to the
    // left edge, the panel to the right edge, over the updater's right part,
    // under it (the updater is always on top).
    const Rect area (0, 0, 800, 600);
    const auto placed = placePanelBesideUpdater (area, centredUpdater (area), Rect (400, 444), 24);
    EXPECT_EQ (placed.updater, juce::Point<int> (0, 212));
    EXPECT_EQ (placed.panel, juce::Point<int> (400, 78));

    // A panel taller than the screen keeps its top (and its title bar) on it.
    const Rect low (0, 0, 1024, 400);
    EXPECT_EQ (placePanelBesideUpdater (low, centredUpdater (low), Rect (400, 444), 24).panel.getY(), 0);
}
} // namespace
