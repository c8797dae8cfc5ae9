#include "resources/EmbeddedResources.h"

EmbeddedResource getLanguageListResource() noexcept
{
    return {textLanguageList, textLanguageListSize};
}

// The sizes are constants of another unit, so these tables are filled during
// static initialisation; nothing reads them before main.
const EmbeddedResource languageResourceTable[numLanguageResources] = {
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

const EmbeddedResource imageResourceTable[numImages] = {
    {imageWarning, imageWarningSize},
};
