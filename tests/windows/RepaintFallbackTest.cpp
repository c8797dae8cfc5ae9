// A repaint of a window on the desktop reaches its paint routine. JUCE 7.0.5 on
// Windows hands repaints to the system only at the display's refresh signal,
// which Wine never gives: without RepaintFallback, or with one that does not
// act while the signal is missing, nothing after the first frame is painted.

#include "app/RepaintFallback.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct CountingWindow : juce::Component
{
    CountingWindow()
    {
        setSize (200, 100);
        setOpaque (true);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~CountingWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::grey);
        ++paints;
    }

    int paints = 0;
};

TEST (RepaintFallback, EveryRepaintOfAWindowIsPaintedAndTheFallbackSaysWhetherItStandsIn)
{
    CountingWindow window;
    RepaintFallback fallback (window);

    // The first frame comes from the window's creation either way.
    ASSERT_TRUE (pumpUntil ([&window] { return window.paints > 0; }, 5000));

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        const int before = window.paints;
        window.repaint();
        EXPECT_TRUE (pumpUntil ([&window, before] { return window.paints > before; }, 2000))
            << "a repaint was not painted; the fallback "
            << (fallback.isStandingIn() ? "stands in" : "waits for the refresh signal");
    }
}
} // namespace
