/*
 * Draws the language list's drop-down rows and its closed box so that each language's name appears
 * in that language's own font. fontForText compares a text with every language name the loader
 * gives and, on a match, swaps in that language's font name. drawPopupMenuItem and getLabelFont
 * both go through fontForText. Each row is drawn at its own origin inside a saved graphics state,
 * so the origin, colour and opacity changes end with the row.
 */
#include "LangLookAndFeel.h"

#include "lang/TxtLoader.h"

LangLookAndFeel::~LangLookAndFeel() = default;

// Every language index below numLanguages is tried, not only the available ones, and the first
// name that matches ignoring case wins. Only the typeface name changes, so the given font's height
// and style carry over.
juce::Font LangLookAndFeel::fontForText (const juce::String& text, const juce::Font& font)
{
    auto* loader = TxtLoader::getInstance();

    for (int i = 0; i < numLanguages; ++i)
    {
        if (text.equalsIgnoreCase (loader->getLanguageName (i)))
        {
            auto own = font;
            own.setTypefaceName (loader->getFontName (i));
            return own;
        }
    }

    return font;
}

void LangLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                         bool hasSubMenu, const juce::String& text,
                                         const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                         const juce::Colour* textColour)
{
    // The row is laid out in its own coordinates, wherever the menu puts it.
    const juce::Graphics::ScopedSaveState savedState (g);
    g.setOrigin (area.getPosition());

    const int width = area.getWidth();
    const int height = area.getHeight();
    const float halfH = float (height) * 0.5f;

    if (isSeparator)
    {
        g.setColour (juce::Colour (0x33000000));
        g.drawLine (5.5f, halfH, float (width) - 5.5f, halfH);
        g.setColour (juce::Colour (0x66ffffff));
        g.drawLine (5.5f, halfH + 1.0f, float (width) - 5.5f, halfH + 1.0f);
        return;
    }

    // A colour passed by the menu overrides the look's popup text colour, but a highlighted row
    // uses the highlighted text colour instead.
    auto colour = findColour (juce::PopupMenu::textColourId);

    if (textColour != nullptr)
        colour = *textColour;

    if (isHighlighted)
    {
        g.setColour (juce::Colour (0xff000040));
        g.fillRect (1, 1, width - 2, height - 2);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (colour);
    }

    // Applied after the colour is chosen, so it dims what the disabled row draws with that colour.
    if (!isActive)
        g.setOpacity (0.3f);

    auto font = fontForText (text, getPopupMenuFont());
    // The text may be at most the row height divided by 1.3: a 20-pixel row allows about 15.4
    // pixels, and a smaller font keeps its height.
    const float maxFontHeight = float (height) / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // For a 20-pixel row the text starts at 25 pixels; the icon or tick fills the space to the
    // left of that.
    const int leftBorder = leftBorderFor (height);
    const int rightBorder = 4;

    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<int> (2, 1, leftBorder - 4, height - 2).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // The tick is scaled to the ascent of the language's font and centred on the row's middle.
        const float th = font.getAscent();
        const float ty = halfH - th * 0.5f;
        g.fillPath (tick, tick.getTransformToScaleToFit (2.0f, ty, float (leftBorder - 4), th, true,
                                                         juce::Justification::centred));
    }

    // One line only; the text may be narrowed to 70% of its width before it is cut.
    g.drawFittedText (text, leftBorder, 0, width - (leftBorder + rightBorder), height,
                      juce::Justification::centredLeft, 1, 0.7f);

    if (shortcutKeyText.isNotEmpty())
    {
        // Derived from the current font, so a shortcut is also drawn in the language's typeface,
        // at three quarters of its height.
        auto shortcutFont = g.getCurrentFont();
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, leftBorder, 0, width - (leftBorder + 8), height,
                    juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // Sized from the menu font, not the row's font, so the arrow is the same size in every
        // row.
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        const float x = float (width) - float (height) * 0.6f;

        juce::Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }
}

// The label's own font keeps its size and style, and only a text that names a language gets that
// language's typeface.
juce::Font LangLookAndFeel::getLabelFont (juce::Label& label)
{
    // The closed combo box shows the chosen language's name in its label.
    return fontForText (label.getText(), label.getFont());
}
