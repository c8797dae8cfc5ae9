/*
 * Picks a typeface in three steps: FontResolver's mapping first, then the framework's lookup for
 * an installed family or the default serif or monospaced name, then FontResolver's default sans
 * face.
 */
#include "look/AppLookAndFeel.h"

#include "look/FontResolver.h"

namespace
{
bool isInstalledFamily (const juce::String& name)
{
    // Read once, at first use; fonts installed later are not seen.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (name, true);
}
} // namespace

juce::Typeface::Ptr AppLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto resolved = FontResolver::resolve (font))
        return resolved;

    const auto& name = font.getTypefaceName();

    if (isInstalledFamily (name) || name == juce::Font::getDefaultSerifFontName() ||
        name == juce::Font::getDefaultMonospacedFontName())
    {
        if (auto typeface = juce::LookAndFeel_V2::getTypefaceForFont (font))
            return typeface;
    }

    return FontResolver::getDefaultSansTypeface (font);
}
