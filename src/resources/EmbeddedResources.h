#pragma once

#include "resources/EmbeddedResourceSizes.h" // generated: textEnglishSize and the others

#include <cstdint>

/** One resource compiled into the program: its bytes, exactly as in the source
    file, and their count.

    No NUL byte follows a resource: resources may be stored back to back, so every
    reader must bound its reads by size.
*/
struct EmbeddedResource
{
    const unsigned char* data;
    std::int32_t size;
};

// The compiled-in files, generated at build time from src/resources.
extern const unsigned char textDutch[];
extern const unsigned char textEnglish[];
extern const unsigned char textFrench[];
extern const unsigned char textGerman[];
extern const unsigned char textItalian[];
extern const unsigned char textJapanese[];
extern const unsigned char textKorean[];
extern const unsigned char textLanguageList[];
extern const unsigned char textPortuguese[];
extern const unsigned char textRussian[];
extern const unsigned char textSimplifiedChinese[];
extern const unsigned char textSpanish[];
extern const unsigned char textTraditionalChinese[];
extern const unsigned char imageWarning[];

/** The language list (fonts and display names of the twelve languages). */
EmbeddedResource getLanguageListResource() noexcept;

constexpr int numLanguageResources = 12;

/** The text resource of each language, in language index order (English, French,
    German, Spanish, Italian, Dutch, Russian, Portuguese, Simplified Chinese,
    Traditional Chinese, Korean, Japanese). No range check: callers pass 0 to 11.
*/
extern const EmbeddedResource languageResourceTable[numLanguageResources];

constexpr int numImages = 1;
constexpr int imgWarning = 0;

/** The images, by image index. No range check: callers pass 0 to numImages - 1. */
extern const EmbeddedResource imageResourceTable[numImages];
