#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gets the program's repaints onto the screen where the display's refresh
    signal never comes.

    JUCE 7.0.5 on Windows does not hand a repaint to the system when it is asked
    for: Component::repaint only collects the area, and the collected areas go
    to Windows (InvalidateRect, then WM_PAINT) at the display's next vertical
    blank, which a thread per monitor waits for in DXGI
    (IDXGIOutput::WaitForVBlank). Where DXGI offers no output for the window's
    monitor or its wait fails, as under Wine, that moment never comes: the
    window shows the frame it was created with and nothing after it, until
    something else paints (a window moved across it, say).

    This watches for the signal through a juce::VBlankAttachment on one window.
    While the signal comes, it does nothing. Once none has come for
    silenceMs (at start, or later), it hands every window's collected areas
    over itself (ComponentPeer::performAnyPendingRepaintsNow) about 60 times a
    second, until the signal comes again. On a Windows display that reports its
    refreshes it therefore never acts; where the signal is missing, the windows
    repaint at a display's usual rate. Message thread only.
*/
class RepaintFallback : private juce::Timer
{
public:
    /** Watches window's display for the refresh signal; window must outlive this object. */
    explicit RepaintFallback (juce::Component& window);
    ~RepaintFallback() override;

    /** How long without a refresh signal before the fallback paints. */
    static constexpr double silenceMs = 100.0;

    /** The interval of the fallback's paints. */
    static constexpr int intervalMs = 16;

    /** True while the signal is missing and the fallback paints. */
    bool isStandingIn() const noexcept;

private:
    void timerCallback() override;

    juce::VBlankAttachment refreshSignal;
    double lastSignalMs;
};
