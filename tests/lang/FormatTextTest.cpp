/*
 * Checks that formatText applies printf conversions to UTF-8 formats and arguments and returns the
 * whole result, however long. It also checks that every language's step text, filled with the
 * model name and two labels, keeps no '%'. The second test deletes the TxtLoader singleton before
 * and after, so the language it sets stays out of other tests.
 */
#include "lang/FormatText.h"
#include "lang/TxtLoader.h"

#include <gtest/gtest.h>

TEST (FormatText, FollowsPrintfRulesOnUtf8)
{
    // 105 / 100 gives 1, and 105 % 100 gives 5, which %02d pads to "05".
    EXPECT_EQ (formatText ("Ver. %d.%02d", 105 / 100, 105 % 100), "Ver. 1.05");
    EXPECT_EQ (formatText ("Ver. %d.%02d", 7 / 100, 7 % 100), "Ver. 0.07");
    EXPECT_EQ (formatText ("%s", ""), "");

    // UTF-8 in the format and in the arguments comes back as the same text.
    const auto japanese = juce::String::fromUTF8 ("\xe3\x80\x8c%s\xe3\x80\x8d\xe3\x82\x92");
    const auto model = juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ (formatText (japanese, model.toRawUTF8()),
               juce::String::fromUTF8 ("\xe3\x80\x8c\xe6\x97\xa5\xe6\x9c\xac\xe3\x80\x8d\xe3\x82\x92"));

    // Longer than any fixed buffer would be.
    const auto longArg = juce::String::repeatedString ("x", 5000);
    // 5000 characters plus the two brackets give 5002.
    EXPECT_EQ (formatText ("[%s]", longArg.toRawUTF8()).length(), 5002);
}

TEST (FormatText, FormatsEveryLanguagesPlaceholderTexts)
{
    TxtLoader::deleteInstance();
    auto* loader = TxtLoader::getInstance();

    for (int language = 0; language < numLanguages; ++language)
    {
        loader->setLanguage (language);
        const auto model = loader->getText (strModelName);
        const auto text =
            formatText (loader->getText (strStepUpdateMode), model.toRawUTF8(), "BACK", "PARAMETER1 LEFT");

        EXPECT_FALSE (text.contains ("%")) << language;
        EXPECT_TRUE (text.contains ("BACK") && text.contains ("PARAMETER1 LEFT") && text.contains (model))
            << language;
    }

    TxtLoader::deleteInstance();
}
