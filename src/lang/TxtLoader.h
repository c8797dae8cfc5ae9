#pragma once

#include "resources/EmbeddedResources.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The twelve user-interface languages, in the order of the language list; the
    language combo box uses item id = index + 1. */
constexpr int langEnglish = 0;
constexpr int langFrench = 1;
constexpr int langGerman = 2;
constexpr int langSpanish = 3;
constexpr int langItalian = 4;
constexpr int langDutch = 5;
constexpr int langRussian = 6;
constexpr int langPortuguese = 7;
constexpr int langSimplifiedChinese = 8;
constexpr int langTraditionalChinese = 9;
constexpr int langKorean = 10;
constexpr int langJapanese = 11;
constexpr int numLanguages = 12;

/** The user-interface texts; every language resource holds them in this order. */
constexpr int strEmpty = 0;
constexpr int strSeriesName = 1;
constexpr int strModelName = 2;
constexpr int strTitle = 3;
constexpr int strOk = 4;
constexpr int strStart = 5;
constexpr int strCancel = 6;
constexpr int strClose = 7;
constexpr int strLanguageSelections = 8;
constexpr int strSelectLanguage = 9;
constexpr int strUpdateFileError = 10;
constexpr int strNotConnected = 11;
constexpr int strUpdatesVersion = 12;
constexpr int strCurrentVersion = 13;
constexpr int strUpdateVersion = 14;
constexpr int strUpdating = 15;
constexpr int strPleaseWait = 16;
constexpr int strUpdateComplete = 17;
constexpr int strErrorOccurred = 18;
constexpr int strUpdateFailed = 19;
constexpr int strNotRecognized = 20;
constexpr int strStepConnect = 21;
constexpr int strStepUpdateMode = 22;
constexpr int strStepRestart = 23;
constexpr int strUpdateModeHint = 24;
constexpr int numStrings = 25;

/** The Windows language id (LANGID) of each language, by language index. Only the
    low byte (the primary language) takes part in matching, except for Chinese. */
extern const std::uint16_t languageIdTable[numLanguages];

/** Holds every text of the user interface: the 25 texts of the current language,
    the display names of the twelve languages and the Windows font name of each.

    A process-wide single instance, created by the first getInstance(), which also
    picks the start-up language from the user's language and the installed locales.
    Only the message thread uses it. Every getter is safe for any index: an index
    out of range gives the empty string.
*/
class TxtLoader
{
public:
    /** The sections of a text resource that the parser can be asked for. */
    enum class Section
    {
        none = 0,
        fontWin = 1,
        lang = 3,
        str = 4
    };

    /** The longest line the parser keeps, in bytes; longer lines are cut to this. */
    static constexpr int maxLineLength = 2047;

    virtual ~TxtLoader();

    /** The single instance; the first call creates it and loads the start-up language. */
    static TxtLoader* getInstance();

    /** Destroys the instance if there is one; a later getInstance creates a new one. */
    static void deleteInstance();

    /** Loads the texts of another language (0 to 11); nothing happens for the current one. */
    void setLanguage (int index);
    int getCurrentLanguage() const noexcept { return currentLanguage; }

    /** Whether a locale of the language is installed; false for an index out of range. */
    bool isLanguageAvailable (int index) const noexcept;

    const juce::String& getText (int index) const noexcept;
    const juce::String& getLanguageName (int index) const noexcept;
    const juce::String& getFontName (int index) const noexcept;
    const juce::String& getCurrentFontName() const noexcept;

    /** Fills the language availability from the installed locales and returns the
        start-up language: the user's language if it is available, else English. */
    int detectSystemLanguage();

    /** Called once per installed locale with its locale id as eight hexadecimal
        digits; marks the language whose primary language id is in the last two.
        Returns nonzero so that the enumeration continues (zero for a null string). */
    static int localeEnumCallback (const char* localeString);

    /** Re-reads the texts of a language from its resource. */
    void loadLanguageTexts (int index);

    /** Reads the values of one section of a text resource into destination[0],
        destination[1] and so on, at most capacity of them. Entries beyond the values
        found keep what they held. Never reads outside data[0 .. size - 1]. */
    static void parseSection (const unsigned char* data, int size, Section wanted, juce::String* destination,
                              int capacity);

    /** Copies the string between the first double quote of a NUL-terminated line
        and the next unescaped double quote (or the line's end) into output,
        resolving the escapes \r, \n, \t, \" and \\. The output is NUL-terminated and
        never longer than the line; it is empty if the line holds no double quote. */
    static void unquoteLine (const char* line, char* output);

private:
    TxtLoader();

    int currentLanguage = -1;
    juce::String emptyText;
    bool languageAvailable[numLanguages]{};
    juce::String fontNames[numLanguages];
    juce::String languageNames[numLanguages];
    juce::String texts[numStrings];

    static TxtLoader* instance;

    JUCE_DECLARE_NON_COPYABLE (TxtLoader)
};
