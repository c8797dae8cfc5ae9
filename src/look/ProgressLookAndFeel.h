#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The update's progress bar: a dark background, a grey fill shaded from top
    to bottom that grows from the left, and the bar's text in white over the
    middle. An indeterminate (negative) value shows an empty bar, with no
    animation. Derives from LookAndFeel_V2 for the classic defaults. */
class ProgressLookAndFeel : public juce::LookAndFeel_V2
{
public:
    ProgressLookAndFeel() = default;
    ~ProgressLookAndFeel() override;

    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& textToShow) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ProgressLookAndFeel)
};
