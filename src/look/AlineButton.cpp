/*
 * Implements the push button. The constructor installs an owned BtnLookAndFeel and marks every
 * edge connected. paintButton has that look draw the face, then draws the label itself in the
 * stored typeface name and style. The font setters only store values, so a change shows at the
 * next repaint, such as the one setText triggers.
 */
#include "AlineButton.h"

AlineButton::AlineButton (const juce::String& buttonText)
    : juce::Button (buttonText)
    , buttonLookAndFeel (std::make_unique<BtnLookAndFeel>())
{
    setLookAndFeel (buttonLookAndFeel.get());
    setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::black);
    // With every edge connected, BtnLookAndFeel draws square corners and runs the box to within
    // 0.1 of each side.
    setConnectedEdges (ConnectedOnLeft | ConnectedOnRight | ConnectedOnTop | ConnectedOnBottom);
}

AlineButton::~AlineButton()
{
    // The look must no longer be in use when it is deleted.
    setLookAndFeel (nullptr);
    buttonLookAndFeel.reset();
}

void AlineButton::setText (const juce::String& newText)
{
    if (newText == getButtonText())
        repaint();
    else
        setButtonText (newText);
}

void AlineButton::setFontName (const juce::String& name)
{
    labelFontName = name;
}

void AlineButton::setFontStyle (int styleFlags)
{
    labelFontStyle = styleFlags;
}

float AlineButton::labelHeightFor (int buttonHeight) noexcept
{
    const float height = float (buttonHeight) * 0.8f;
    // A 10-pixel button gets 8; a 20-pixel one gets 16, which is capped to 13.
    return height >= 13.0f ? 13.0f : height;
}

void AlineButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown)
{
    auto& lf = getLookAndFeel();
    const auto face = findColour (
        getToggleState() ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId, false);

    lf.drawButtonBackground (g, *this, face, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setFont (juce::Font (labelFontName, labelHeightFor (getHeight()), labelFontStyle));
    g.setColour (juce::Colour (0xff101010));

    // Pressed, the label moves one pixel right and down; its box keeps its size.
    const int inset = shouldDrawButtonAsDown ? 5 : 4;
    // At most one line, squeezed horizontally down to 0.7 of its width before it is cut.
    g.drawFittedText (getButtonText(), inset, inset, getWidth() - 8, getHeight() - 8, textJustification, 1,
                      0.7f);
}
