/*
 * Returns the compiled-in language list and fills constant tables with the twelve language texts,
 * in language-index order, and the warning image, by image index; compile-time checks confirm the
 * tables are complete.
 */
#include "resources/EmbeddedResources.h"

EmbeddedResource getLanguageListResource() noexcept
{
    return {textLanguageList, textLanguageListSize};
}

// Addresses and compile-time sizes only: the tables are constant-initialised,
// complete before any code runs, whatever the order of static initialisation.
constexpr EmbeddedResource languageResourceTable[numLanguageResources] = {
    {textEnglish, textEnglishSize},
    {textFrench, textFrenchSize},
    {textGerman, textGermanSize},
    {textSpanish, textSpanishSize},
    {textItalian, textItalianSize},
    {textDutch, textDutchSize},
    {textRussian, textRussianSize},
    {textPortuguese, textPortugueseSize},
    {textSimplifiedChinese, textSimplifiedChineseSize},
    {textTraditionalChinese, textTraditionalChineseSize},
    {textKorean, textKoreanSize},
    {textJapanese, textJapaneseSize},
};

// The warning image is looked up with imgWarning, which is 0, so it must stay first.
constexpr EmbeddedResource imageResourceTable[numImages] = {
    {imageWarning, imageWarningSize},
};

// These asserts compile only while the tables stay constexpr, so losing constant initialisation
// breaks the build.
static_assert (languageResourceTable[numLanguageResources - 1].size == textJapaneseSize,
               "the language table is known at compile time");
static_assert (imageResourceTable[0].size == imageWarningSize, "the image table is known at compile time");
