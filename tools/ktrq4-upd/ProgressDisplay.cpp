/*
 * Turns fractions into throttled progress lines. percentOf clamps a fraction to a whole percent,
 * formatLine draws the bar, and show compares the result with the last percent and phase before
 * printing. A line redrawn in place stays open until finish or notice ends it.
 */
#include "ProgressDisplay.h"

namespace
{
int percentOf (double fraction)
{
    // NaN and infinity count as 0, and values outside 0 to 1 are clamped: -0.2 gives 0, and 0.996
    // rounds to 100.
    return juce::roundToInt (juce::jlimit (0.0, 1.0, std::isfinite (fraction) ? fraction : 0.0) * 100.0);
}
} // namespace

ProgressDisplay::ProgressDisplay (std::FILE* s, bool redrawInPlace)
    : stream (s)
    , inPlace (redrawInPlace)
{
}

juce::String ProgressDisplay::formatLine (const juce::String& phase, double fraction, int barWidth)
{
    const int percent = percentOf (fraction);
    // Filled cells truncate: 37 percent of a 40-cell bar gives 37 * 40 / 100 = 14 cells.
    const int filled = percent * barWidth / 100;

    return phase.paddedRight (' ', 10) + " [" + juce::String::repeatedString ("#", filled) +
           juce::String::repeatedString ("-", barWidth - filled) + "] " +
           juce::String (percent).paddedLeft (' ', 3) + "%";
}

void ProgressDisplay::show (const juce::String& phase, double fraction)
{
    // A terminal line is redrawn for every whole percent; a log gets a line
    // for every ten, and one whenever the phase changes.
    const juce::ScopedLock sl (lock);
    const int percent = percentOf (fraction);
    const int step = inPlace ? percent : percent / 10;
    // In log mode, percents 0 to 9 share step 0. Because -1 stays -1, the first call always
    // prints, even at 0 percent.
    const int lastStep = inPlace ? lastPercent : (lastPercent < 0 ? -1 : lastPercent / 10);

    if (step == lastStep && phase == lastPhase)
        return;

    lastPercent = percent;
    lastPhase = phase;

    const auto line = formatLine (phase, fraction, 40);

    if (inPlace)
    {
        std::fprintf (stream, "\r%s", line.toRawUTF8());
        lineOpen = true;
    }
    else
    {
        std::fprintf (stream, "%s\n", line.toRawUTF8());
    }

    std::fflush (stream);
}

void ProgressDisplay::finish()
{
    const juce::ScopedLock sl (lock);
    finishLocked();
}

void ProgressDisplay::notice (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    finishLocked();
    std::fprintf (stream, "%s\n", text.toRawUTF8());
    std::fflush (stream);
}

void ProgressDisplay::finishLocked()
{
    if (lineOpen)
    {
        std::fputc ('\n', stream);
        std::fflush (stream);
        lineOpen = false;
    }
}
