#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the language list: its drop-down rows and the closed combo box.
    Each language's name is drawn in that language's own font (the one its
    texts name) at the size of the menu font or of the box's label, so that names
    in other scripts ("Русский", "日本語", ...) are legible whatever the menu font
    holds: on Windows the framework draws a font from its one face, with no
    fallback to another. Any other text keeps the menu or label font. The
    highlight is a fixed dark blue; everything else follows the classic
    popup-menu row layout.

    Derives from LookAndFeel_V2, whose popup-menu colours are the classic black
    text and white highlighted text.
*/
class LangLookAndFeel : public juce::LookAndFeel_V2
{
public:
    LangLookAndFeel() = default;
    ~LangLookAndFeel() override;

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    /** The closed combo box's text, in the font of the language it names. */
    juce::Font getLabelFont (juce::Label& label) override;

    /** The font a text is drawn in: the given font with the typeface of the
        language that the text names (compared ignoring case), or the given font
        itself for any other text. */
    static juce::Font fontForText (const juce::String& text, const juce::Font& font);

    /** Where a row's text starts: (row height × 5) / 4, in whole pixels. */
    static int leftBorderFor (int rowHeight) noexcept { return rowHeight * 5 / 4; }

private:
    JUCE_DECLARE_NON_COPYABLE (LangLookAndFeel)
};
