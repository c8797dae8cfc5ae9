#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look of the language list's drop-down rows. Each language name is drawn
    in the menu font with that language's own font as the fallback typeface
    while its row is drawn, so that names in other scripts ("Русский", "日本語",
    ...) are legible whatever the menu font holds. The highlight is a fixed dark
    blue; everything else follows the classic popup-menu row layout.

    Derives from LookAndFeel_V2, whose popup-menu colours are the classic black
    text and white highlighted text. The process-wide fallback typeface name is
    left as it was found after every row.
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

    /** Where a row's text starts: (row height × 5) / 4, in whole pixels. */
    static int leftBorderFor (int rowHeight) noexcept { return rowHeight * 5 / 4; }

private:
    JUCE_DECLARE_NON_COPYABLE (LangLookAndFeel)
};
