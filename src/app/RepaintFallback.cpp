#include "app/RepaintFallback.h"

RepaintFallback::RepaintFallback (juce::Component& window)
    : refreshSignal (&window, [this] { lastSignalMs = juce::Time::getMillisecondCounterHiRes(); })
    , lastSignalMs (juce::Time::getMillisecondCounterHiRes())
{
    startTimer (intervalMs);
}

RepaintFallback::~RepaintFallback()
{
    stopTimer();
}

bool RepaintFallback::isStandingIn() const noexcept
{
    return juce::Time::getMillisecondCounterHiRes() - lastSignalMs > silenceMs;
}

void RepaintFallback::timerCallback()
{
    if (!isStandingIn())
        return;

    // Every window of the program: the main window, a companion window, the
    // language list's pop-up. A peer with nothing collected does nothing.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
