// The font layer on Windows. The resources name Windows' own fonts, and JUCE
// draws each of them with GDI from that one face: its Windows typeface maps
// characters with GetGlyphIndices of the face alone and never falls back to
// another one (juce_win32_Fonts.cpp in JUCE 7.0.5), and for a face that is not
// installed GDI's font mapper gives some other face, which may lack the script
// altogether. Either way the text draws as nothing.
//
// So for the fonts of the Chinese, Korean and Japanese texts this layer takes
// the first face of a short list that really has glyphs for a sample of that
// script, the resources' own face first. The faces after it are ones that every
// Windows 10 and 11 installation has for the script: they are among the fonts
// Microsoft ships for non-Latin scripts on every Windows 10 device (Yu Gothic
// UI, Microsoft YaHei UI, SimSun, Malgun Gothic), unlike the optional font
// features (Meiryo UI is one of the Japanese supplemental fonts, so it comes
// after Yu Gothic UI). The resources name "Microsoft YaHei" for both Chinese
// languages; YaHei and SimSun have the traditional characters as well, so
// Microsoft JhengHei UI is only the last resort there. Every other name passes
// through to the framework's font matching unchanged.

#include "look/FontResolver.h"

#include <map>
#include <mutex>
#include <utility>

namespace
{
/** A font name of the resources, the faces that may draw it in order of
    preference, and a sample of its script that the chosen face must cover. */
struct FaceChoice
{
    const char* fontName;
    const char* sampleUtf8;
    const char* faces[4];
};

// The samples are the languages' own names with characters that only that
// script has: kana for Japanese (a Chinese face has the kanji of 日本語 but no
// kana), both forms of the Chinese names for the Chinese font.
constexpr FaceChoice faceChoices[] = {
    {"Microsoft YaHei",
     "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87\xe7\xb9\x81\xe9\xab\x94",
     {"Microsoft YaHei", "Microsoft YaHei UI", "SimSun", "Microsoft JhengHei UI"}},
    {"Malgun Gothic", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", {"Malgun Gothic", nullptr, nullptr, nullptr}},
    {"MS UI Gothic",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\x82\xe3\x82\xa2",
     {"MS UI Gothic", "Yu Gothic UI", "Meiryo UI", nullptr}},
};

const FaceChoice* findChoice (const juce::String& fontName)
{
    for (const auto& choice : faceChoices)
        if (fontName.equalsIgnoreCase (choice.fontName))
            return &choice;

    return nullptr;
}

juce::Typeface::Ptr makeTypeface (const juce::Font& font, const juce::String& faceName)
{
    juce::Font named (font);
    named.setTypefaceName (faceName);
    return juce::Typeface::createSystemTypefaceFor (named);
}

/** Whether every character of a text maps to a real glyph of the typeface. GDI
    marks a character the face lacks with glyph 0xffff; an empty result means the
    lookup failed. */
bool coversText (juce::Typeface& typeface, const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (text, glyphs, offsets);

    if (glyphs.size() != text.length())
        return false;

    for (const auto glyph : glyphs)
        if (glyph <= 0 || glyph == 0xffff)
            return false;

    return true;
}

class Faces
{
public:
    static Faces& get()
    {
        static Faces faces;
        return faces;
    }

    /** The face chosen for a font name of the table; empty when none of its faces
        covers the sample. Chosen once per name. */
    juce::String chosenFace (const FaceChoice& choice)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = chosen.find (choice.fontName);

        if (found != chosen.end())
            return found->second;

        juce::String face;
        const juce::Font probe (10.0f);
        const auto sample = juce::String::fromUTF8 (choice.sampleUtf8);

        for (const auto* candidate : choice.faces)
        {
            if (candidate == nullptr)
                break;

            if (auto typeface = makeTypeface (probe, candidate);
                typeface != nullptr && coversText (*typeface, sample))
            {
                face = candidate;
                break;
            }
        }

        chosen.emplace (choice.fontName, face);
        return face;
    }

    juce::Typeface::Ptr typefaceFor (const juce::Font& font, const juce::String& face)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto key = std::make_pair (face, font.getTypefaceStyle());
        auto& typeface = typefaces[key];

        if (typeface == nullptr)
            typeface = makeTypeface (font, face);

        return typeface;
    }

private:
    std::mutex mutex;
    std::map<juce::String, juce::String> chosen;
    std::map<std::pair<juce::String, juce::String>, juce::Typeface::Ptr> typefaces;
};
} // namespace

juce::Typeface::Ptr FontResolver::resolve (const juce::Font& font)
{
    const auto* choice = findChoice (font.getTypefaceName());

    if (choice == nullptr)
        return nullptr;

    const auto face = Faces::get().chosenFace (*choice);

    if (face.isEmpty())
        return nullptr;

    return Faces::get().typefaceFor (font, face);
}

juce::Typeface::Ptr FontResolver::getDefaultSansTypeface (const juce::Font& font)
{
    juce::Font sans (font);
    sans.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
    return juce::Font::getDefaultTypefaceForFont (sans);
}

bool FontResolver::hasGlyph (const juce::Typeface& typeface, juce::juce_wchar character)
{
    // Asking a typeface for glyphs does not change it; JUCE's interface is not const.
    return coversText (const_cast<juce::Typeface&> (typeface), juce::String::charToString (character));
}

juce::String FontResolver::getResolvedFamilyName (const juce::String& fontName)
{
    if (const auto* choice = findChoice (fontName))
        return Faces::get().chosenFace (*choice);

    return {};
}
