#include "ProgressLookAndFeel.h"

ProgressLookAndFeel::~ProgressLookAndFeel() = default;

void ProgressLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId, false));

    const juce::Colour top (0xffa7a7a7), middle (0xff646464), bottom (0xff6c6c6c);
    juce::ColourGradient gradient (top, 2.0f, 2.0f, bottom, 2.0f, float (height - 4), false);
    gradient.addColour (0.0, top);
    gradient.addColour (0.5, middle);
    gradient.addColour (1.0, bottom);
    g.setGradientFill (gradient);

    // Clamped in this order, so a bar narrower than its frame draws no fill;
    // a value that is not a number counts as none.
    const double inner = width - 4;
    double fill = inner * progress;

    if (!(fill >= 0.0))
        fill = 0.0;

    if (fill > inner)
        fill = inner;
    g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, float (fill), float (height - 4)));

    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont (g.getCurrentFont().withHeight (float (height) * 0.8f).withStyle (juce::Font::plain));
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}
