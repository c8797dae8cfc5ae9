#pragma once

#include <juce_graphics/juce_graphics.h>

/** Resolves the font names that the program's resources carry (Windows names such
    as "Arial", "Microsoft YaHei", "Malgun Gothic", "MS UI Gothic") and the
    framework's placeholder names to typefaces that this system really has.

    The typefaces it makes know which characters they lack: a character missing
    from one is drawn with the framework's fallback typeface
    (juce::Font::setFallbackFontName), which is resolved the same way. So the
    fallback name that the main screen and the language list set takes effect
    even for fonts that exist but lack a script.

    JUCE caches what it drew: the software renderer each glyph's drawing per font
    (also a glyph drawn as nothing because the fallback typeface of that moment
    lacked it; juce::Typeface::clearTypefaceCache clears it), and Graphics::drawText
    the arrangement of each text per font. So a text is drawn right when the
    fallback is set before the text is first drawn, as the language list does
    for each of its rows.

    Font files are mapped into memory once, so that only the pages FreeType reads
    become resident, and each resolved face is made once and cached for the rest
    of the run. One backend per platform (FontResolver_linux.cpp: Liberation Sans
    for Arial and the sans-serif placeholder, the Noto Sans CJK collection faces
    for the Chinese, Korean and Japanese fonts; FontResolver_windows.cpp: the
    names are Windows' own, but the framework's Windows typeface never falls back
    to another face, so the Chinese, Korean and Japanese fonts resolve to the
    first installed face with glyphs for their script, the named one first, and
    every other name is left to the framework's font matching).
*/
class FontResolver
{
public:
    /** The typeface to draw a font with, or null when this resolver does not know
        the font's name or the file of its face is missing (then the framework's
        own matching applies). Thread-safe. */
    static juce::Typeface::Ptr resolve (const juce::Font& font);

    /** The typeface for the framework's sans-serif placeholder: the resolver's
        own if it has one, else the framework's default sans-serif typeface. Never null. */
    static juce::Typeface::Ptr getDefaultSansTypeface (const juce::Font& font);

    /** Whether a typeface has a real glyph for a character (not the font's
        missing-glyph box). On Linux only for typefaces this resolver made (false
        for others); on Windows for any typeface of the system. */
    static bool hasGlyph (const juce::Typeface& typeface, juce::juce_wchar character);

    /** The family name of the face that the resolver gives for a font name, for
        example "Noto Sans CJK KR" for "Malgun Gothic" on Linux, or "Yu Gothic UI"
        for "MS UI Gothic" on a Windows without MS UI Gothic; empty for names it
        does not map or for which no face is found. */
    static juce::String getResolvedFamilyName (const juce::String& fontName);
};
