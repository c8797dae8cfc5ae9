#pragma once

#include "look/BtnLookAndFeel.h"

/** The program's push button: a bevelled face drawn by its own BtnLookAndFeel
    and a label drawn in a font whose typeface name and style the owner sets,
    so that it can follow the user-interface language. Everything else
    (clicks, listeners, keyboard) is juce::Button's. */
class AlineButton : public juce::Button
{
public:
    explicit AlineButton (const juce::String& buttonText);
    ~AlineButton() override;

    /** Shows a new label; the same label again only repaints. */
    void setText (const juce::String& newText);

    /** The label's typeface name and style flags; seen at the next paint. */
    void setFontName (const juce::String& name);
    void setFontStyle (int styleFlags);

    const juce::String& getFontName() const noexcept { return labelFontName; }
    int getFontStyle() const noexcept { return labelFontStyle; }

    /** The label height for a button of the given height: 0.8 of it, at most 13. */
    static float labelHeightFor (int buttonHeight) noexcept;

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    std::unique_ptr<BtnLookAndFeel> buttonLookAndFeel;
    juce::Justification textJustification{juce::Justification::centred};
    juce::String labelFontName{juce::Font::getDefaultSansSerifFontName()};
    int labelFontStyle = juce::Font::plain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlineButton)
};
