// The font layer on Windows: the names in the program's resources are
// Windows' own fonts, so they pass through to the framework's font matching
// unchanged, and the system's font linking draws a character a font lacks.

#include "look/FontResolver.h"

juce::Typeface::Ptr FontResolver::resolve (const juce::Font&)
{
    return nullptr;
}

juce::Typeface::Ptr FontResolver::getDefaultSansTypeface (const juce::Font& font)
{
    juce::Font sans (font);
    sans.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
    return juce::Font::getDefaultTypefaceForFont (sans);
}

bool FontResolver::hasGlyph (const juce::Typeface&, juce::juce_wchar)
{
    // This layer makes no typefaces of its own.
    return false;
}

juce::String FontResolver::getResolvedFamilyName (const juce::String&)
{
    // No name is mapped to another face.
    return {};
}
