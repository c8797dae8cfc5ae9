#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

/** The flash command's progress on stderr. On a terminal one line is redrawn
    in place at every whole percent; otherwise (a log, a pipe) a plain line is
    written at every ten percent and whenever the phase changes. The worker
    thread shows progress while the main thread may print a notice; each call
    takes a lock, so their output never interleaves. */
class ProgressDisplay
{
public:
    ProgressDisplay (std::FILE* stream, bool redrawInPlace);

    /** Shows the phase (for example "Writing") and the fraction 0.0 to 1.0. */
    void show (const juce::String& phase, double fraction);

    /** Ends the redrawn line so that later output starts on a line of its own. */
    void finish();

    /** Prints a line of its own, after ending the redrawn line. */
    void notice (const juce::String& text);

    /** The text of one progress line: phase, a bar of `barWidth` cells and the percentage. */
    static juce::String formatLine (const juce::String& phase, double fraction, int barWidth);

private:
    void finishLocked();

    juce::CriticalSection lock;
    std::FILE* stream;
    const bool inPlace;
    juce::String lastPhase;
    int lastPercent = -1;
    bool lineOpen = false;
};
