// The font layer on Linux. JUCE scans only .ttf/.otf files by name, so it cannot
// see the CJK collections (.ttc), and a face that lacks a character draws the
// font's missing-glyph box instead of asking for a fallback. This file reads the
// faces with FreeType itself: each face is a juce::CustomTypeface that loads its
// glyph outlines on demand and declines the characters it has no glyph for, which
// makes JUCE draw those from the fallback typeface.

#include "look/FontResolver.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/mman.h>

#include <map>
#include <memory>

namespace
{
/** What a font name maps to: a font family, looked for in these files (regular, bold). */
struct FaceChoice
{
    const char* fontName;
    const char* family;
    const char* regularFile;
    const char* boldFile;
};

constexpr const char* liberationRegular = "LiberationSans-Regular.ttf";
constexpr const char* liberationBold = "LiberationSans-Bold.ttf";
constexpr const char* notoCjkRegular = "NotoSansCJK-Regular.ttc";
constexpr const char* notoCjkBold = "NotoSansCJK-Bold.ttc";

// "Arial" and the sans-serif placeholder share Liberation Sans, which has Arial's metrics.
// Both Chinese languages use "Microsoft YaHei", a Simplified Chinese face.
constexpr FaceChoice faceChoices[] = {
    {"<Sans-Serif>", "Liberation Sans", liberationRegular, liberationBold},
    {"Arial", "Liberation Sans", liberationRegular, liberationBold},
    {"Microsoft YaHei", "Noto Sans CJK SC", notoCjkRegular, notoCjkBold},
    {"Malgun Gothic", "Noto Sans CJK KR", notoCjkRegular, notoCjkBold},
    {"MS UI Gothic", "Noto Sans CJK JP", notoCjkRegular, notoCjkBold},
};

const FaceChoice* findChoice (const juce::String& fontName)
{
    // The framework asks for an empty name when no fallback typeface is set.
    const auto name = fontName.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : fontName;

    for (const auto& choice : faceChoices)
        if (name.equalsIgnoreCase (choice.fontName))
            return &choice;

    return nullptr;
}

/** Where font packages install their files; searched recursively, first hit wins. */
juce::Array<juce::File> getFontFolders()
{
    juce::Array<juce::File> folders;

    for (const auto* path :
         {"/usr/share/fonts", "/usr/local/share/fonts", "~/.local/share/fonts", "~/.fonts"})
        folders.add (juce::File (path));

    return folders;
}

juce::File findFontFile (const juce::String& fileName)
{
    for (const auto& folder : getFontFolders())
    {
        if (!folder.isDirectory())
            continue;

        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, true, fileName, juce::File::findFiles))
            return entry.getFile();
    }

    return {};
}

/** One font file, mapped read-only for the whole run. FreeType reads the faces
    straight from the mapping, so only the pages of the tables and glyphs it
    touches become resident, not the whole file (a CJK collection is about 20 MB).
    Package upgrades replace font files rather than rewrite them, so the mapped
    bytes stay valid while the program runs. */
class LoadedFontFile
{
public:
    explicit LoadedFontFile (const juce::File& path)
        : mapped (path, juce::MemoryMappedFile::readOnly)
    {
        // FreeType jumps about the file; reading ahead would only fault in
        // pages it never looks at.
        if (mapped.getData() != nullptr)
            madvise (mapped.getData(), mapped.getSize(), MADV_RANDOM);
    }

    bool isValid() const noexcept { return mapped.getData() != nullptr && mapped.getSize() > 0; }
    const FT_Byte* getBytes() const noexcept { return static_cast<const FT_Byte*> (mapped.getData()); }
    FT_Long getSize() const noexcept { return FT_Long (mapped.getSize()); }

private:
    juce::MemoryMappedFile mapped;
};

class FreeTypeLibrary
{
public:
    FreeTypeLibrary()
    {
        if (FT_Init_FreeType (&library) != 0)
            library = nullptr;
    }

    ~FreeTypeLibrary()
    {
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    FT_Library get() const noexcept { return library; }

private:
    FT_Library library = nullptr;
};

/** Builds a juce::Path from a FreeType outline, scaled to a height of 1 with y downwards. */
struct OutlineBuilder
{
    juce::Path& path;
    float scale;
    bool open = false;

    juce::Point<float> point (const FT_Vector* v) const
    {
        return {scale * (float) v->x, -scale * (float) v->y};
    }

    static OutlineBuilder& from (void* user) { return *static_cast<OutlineBuilder*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& b = from (user);

        if (b.open)
            b.path.closeSubPath();

        b.path.startNewSubPath (b.point (to));
        b.open = true;
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& b = from (user);
        b.path.lineTo (b.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& b = from (user);
        b.path.quadraticTo (b.point (control), b.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& b = from (user);
        b.path.cubicTo (b.point (control1), b.point (control2), b.point (to));
        return 0;
    }
};

/** One face of a font file, drawn through JUCE's custom typeface. */
class FreeTypeFace : public juce::CustomTypeface
{
public:
    FreeTypeFace (std::shared_ptr<FreeTypeLibrary> libraryToUse, std::shared_ptr<LoadedFontFile> fileToUse,
                  FT_Face faceToUse)
        : library (std::move (libraryToUse))
        , file (std::move (fileToUse))
        , face (faceToUse)
    {
        const auto unitsHigh = float (face->ascender - face->descender);
        scale = 1.0f / unitsHigh;
        setCharacteristics (juce::String::fromUTF8 (face->family_name),
                            juce::String::fromUTF8 (face->style_name), float (face->ascender) / unitsHigh,
                            L' ');
    }

    ~FreeTypeFace() override
    {
        const juce::ScopedLock sl (lock);
        FT_Done_Face (face);
    }

    bool hasGlyphFor (juce::juce_wchar character) const
    {
        const juce::ScopedLock sl (lock);
        return FT_Get_Char_Index (face, FT_ULong (character)) != 0;
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        const juce::ScopedLock sl (lock);
        const auto glyphIndex = FT_Get_Char_Index (face, FT_ULong (character));

        // A character the face lacks: declined, so that JUCE takes it from the fallback typeface.
        if (glyphIndex == 0)
            return false;

        if (FT_Load_Glyph (face, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) !=
                0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        juce::Path shape;
        OutlineBuilder builder{shape, scale};
        FT_Outline_Funcs funcs{};
        funcs.move_to = &OutlineBuilder::moveTo;
        funcs.line_to = &OutlineBuilder::lineTo;
        funcs.conic_to = &OutlineBuilder::conicTo;
        funcs.cubic_to = &OutlineBuilder::cubicTo;

        if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &builder) != 0)
            return false;

        if (builder.open)
            shape.closeSubPath();

        addGlyph (character, shape, float (face->glyph->metrics.horiAdvance) * scale);
        return true;
    }

private:
    std::shared_ptr<FreeTypeLibrary> library;
    std::shared_ptr<LoadedFontFile> file;
    FT_Face face;
    float scale = 1.0f;
    juce::CriticalSection lock;
};

/** Every file read and every face made, for the whole run. */
class FaceCache
{
public:
    static FaceCache& get()
    {
        static FaceCache cache;
        return cache;
    }

    juce::Typeface::Ptr getFace (const FaceChoice& choice, bool bold)
    {
        const juce::ScopedLock sl (lock);
        const juce::String key = juce::String (choice.family) + (bold ? "|bold" : "|regular");

        if (const auto found = faces.find (key); found != faces.end())
            return found->second;

        juce::Typeface::Ptr made = makeFace (choice.family, bold ? choice.boldFile : choice.regularFile);

        // A missing bold file: the regular face is better than nothing.
        if (made == nullptr && bold)
            made = makeFace (choice.family, choice.regularFile);

        faces[key] = made;
        return made;
    }

private:
    juce::Typeface::Ptr makeFace (const char* family, const char* fileName)
    {
        auto file = loadFile (fileName);

        if (file == nullptr || library->get() == nullptr)
            return nullptr;

        // A collection holds several faces: the one whose family is wanted.
        const auto* bytes = file->getBytes();
        const auto size = file->getSize();
        FT_Long numFaces = 1;

        for (FT_Long index = 0; index < numFaces; ++index)
        {
            FT_Face face = nullptr;

            if (FT_New_Memory_Face (library->get(), bytes, size, index, &face) != 0)
                return nullptr;

            numFaces = face->num_faces;

            if (face->family_name != nullptr && juce::String::fromUTF8 (face->family_name) == family)
                return new FreeTypeFace (library, file, face);

            FT_Done_Face (face);
        }

        return nullptr;
    }

    std::shared_ptr<LoadedFontFile> loadFile (const juce::String& fileName)
    {
        if (const auto found = files.find (fileName); found != files.end())
            return found->second;

        std::shared_ptr<LoadedFontFile> loaded;
        const auto path = findFontFile (fileName);

        if (path.existsAsFile())
        {
            loaded = std::make_shared<LoadedFontFile> (path);

            if (!loaded->isValid())
                loaded.reset();
        }

        files[fileName] = loaded;
        return loaded;
    }

    juce::CriticalSection lock;
    std::shared_ptr<FreeTypeLibrary> library = std::make_shared<FreeTypeLibrary>();
    std::map<juce::String, std::shared_ptr<LoadedFontFile>> files;
    std::map<juce::String, juce::Typeface::Ptr> faces;
};
} // namespace

juce::Typeface::Ptr FontResolver::resolve (const juce::Font& font)
{
    if (const auto* choice = findChoice (font.getTypefaceName()))
        return FaceCache::get().getFace (*choice, font.isBold());

    return nullptr;
}

juce::Typeface::Ptr FontResolver::getDefaultSansTypeface (const juce::Font& font)
{
    juce::Font sans (font);
    sans.setTypefaceName (juce::Font::getDefaultSansSerifFontName());

    if (auto own = resolve (sans))
        return own;

    return juce::Font::getDefaultTypefaceForFont (sans);
}

bool FontResolver::hasGlyph (const juce::Typeface& typeface, juce::juce_wchar character)
{
    if (const auto* face = dynamic_cast<const FreeTypeFace*> (&typeface))
        return face->hasGlyphFor (character);

    return false;
}

juce::String FontResolver::getResolvedFamilyName (const juce::String& fontName)
{
    if (const auto* choice = findChoice (fontName))
        if (auto face = FaceCache::get().getFace (*choice, false))
            return face->getName();

    return {};
}
