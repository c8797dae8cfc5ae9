// Every screen of the main component in all twelve languages, laid out with
// no display: the text blocks where the screen rules put them (glyphs, not
// pixels), the controls' visibility, labels and bounds, the warning sign and
// the window title.

#include "device/DeviceTestSupport.h"
#include "support/FakeSystemLocale.h"
#include "support/PackageFixtures.h"

#include "device/bus/sim/SimulatedHidBus.h"
#include "lang/TxtLoader.h"
#include "look/AppLookAndFeel.h"
#include "mainscreen/MainComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Builds a MainComponent without a display against a simulated HID bus that has a mixer plugged
// in, and checks each screen in each language against the layout that the helpers compute. Each
// check follows the same order: build writes a package file and creates the component at W by H,
// the test sets the language, show drives the component to the state, and updateScreen lays it out
// again. checkBlocks compares the component's text blocks with expectedBoxes, and checkControls
// compares the buttons, the language list and the progress bar with fixed rectangles. Every loop
// iteration destroys the component and the TxtLoader instance, so the next language starts from a
// fresh loader.
constexpr int W = 426;
// toBottom turns H into a block's height and line limit. For example, a block at y = 20 gets a
// height of 176 - 20 = 156 and int(156 / 13) = 12 lines.
constexpr int H = 176;

// The connection steps' and the update-mode paragraph's line limits, by
// language (English, French, German, Spanish, Italian, Dutch, Russian,
// Portuguese, Simplified Chinese, Traditional Chinese, Korean, Japanese).
constexpr int connectLines[numLanguages] = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2};
// Each step block is given 16 pixels per line of height, but the next block starts only 13 pixels
// per line plus 3 further down. The blocks can therefore overlap by design of the rules.
constexpr int updateModeStepLines[numLanguages] = {3, 4, 4, 4, 4, 3, 4, 3, 2, 2, 2, 3};
// Gives the line count of the ready screen's second block, which is the instruction placed under
// the heading.
constexpr int updateModeHintLines[numLanguages] = {2, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2};

// Turns each entry of languageIdTable into an eight-digit zero-padded hex string. For example,
// 0x0409 gives "409" and then "00000409". That is the form FakeSystemLocale takes, so every
// language counts as installed.
std::vector<std::string> allLocales()
{
    std::vector<std::string> ids;

    for (auto id : languageIdTable)
        ids.push_back (juce::String::toHexString (int (id)).paddedLeft ('0', 8).toStdString());

    return ids;
}

// Holds the expected geometry of one text block. A y of -1 means the position and line limit are
// only known once the previous block has been laid out.
struct Box
{
    float x, y, width, height;
    int maxLines;
    bool bold;
};

class Screens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        TxtLoader::deleteInstance();
        bus.setTurnaround (std::chrono::microseconds (0));
        // The mixer is plugged in before each build, so the component's controller finds it, and
        // show's first OK then leads to the ready screen.
        mixer = bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
    }

    void TearDown() override
    {
        // Detaches the component before destroying it, in the same order the tests use at the end
        // of each iteration.
        parent.removeAllChildren();
        component.reset();
        TxtLoader::deleteInstance();
        // The component sets the global fallback font to the current language's font (checked by
        // the first test). Resetting it keeps that font from carrying over into later tests.
        juce::Font::setFallbackFontName ({});
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void build (int packageVersion = 105, bool validPackage = true)
    {
        // The package version is written into the file. The default of 105 is what the component
        // later shows as Ver. 1.05.
        auto image = buildUpdatePackage (packageVersion, makeSections ({100, 3}, "YYYYYYYYYY"));

        if (!validPackage)
            static_cast<std::uint8_t*> (image.getData())[36] = 'Z'; // the first section's magic

        ASSERT_TRUE (packageFile.getFile().replaceWithData (image.getData(), image.getSize()));

        // The file has to be fully written before this line, because the component is given only
        // the file.
        component = std::make_unique<MainComponent> (packageFile.getFile());
        parent.addAndMakeVisible (component.get());
        // Setting the size lays out every bound at 426 by 176. AnyNewSizeRecomputesEveryBound
        // shows that a later resize lays them out again.
        component->setSize (W, H);
    }

    // Puts the screen into a state the way the user would get there.
    void show (int state)
    {
        if (state == screenLanguage)
            return;

        // With an invalid package this OK leads to "not recognized" instead of ready. The
        // setScreenState below then handles any other state.
        component->okPressed(); // language OK: ready, as the mixer is connected

        if (state != screenReady)
            component->setScreenState (state);

        // An ASSERT inside a helper returns only from the helper, so the caller goes on to its own
        // checks.
        ASSERT_EQ (component->getScreenState(), state);
    }

    float bottomOfGlyph (int index) const
    {
        auto glyphs = component->getStatusText(); // a copy: its glyph access is not const
        return glyphs.getGlyph (index).getBounds().getBottom();
    }

    // The blocks' boxes as the screen rules give them; a y of -1 stands for
    // the bottom of the text laid out before the block.
    std::vector<Box> expectedBoxes (int state, int language, bool fileError) const
    {
        const float w = W;
        const float h = H;
        // A y of -1 gives -1 for both height and line limit, as placeholders that checkBlocks
        // fills in. Otherwise the block runs to the bottom of the screen, for example x 105, y 20
        // gives height 156 and 12 lines.
        auto toBottom = [&] (float x, float y, float width, bool bold)
        { return Box{x, y, width, y < 0 ? -1.0f : h - y, y < 0 ? -1 : int ((h - y) / 13.0f), bold}; };

        std::vector<Box> boxes;
        // Traced for English: the heading sits at y 20. The connection block goes at 36 with
        // height 32 (n1 = 2), and y becomes 36 + 29 = 65. The update-mode block goes at 65 with
        // height 48 (n2 = 3), and y becomes 65 + 42 = 107, where the last one-line block sits.
        auto steps = [&] (bool heading)
        {
            const float x = 105, width = w - 120;
            float y = 20;

            if (heading)
                boxes.push_back ({x, y, width, 16, 1, true});

            y += 16;
            const int n1 = connectLines[language];
            boxes.push_back ({x, y, width, float (n1 * 16), n1, false});
            y += float (n1 * 13 + 3);
            const int n2 = updateModeStepLines[language];
            boxes.push_back ({x, y, width, float (n2 * 16), n2, false});
            y += float (n2 * 13 + 3);
            boxes.push_back ({x, y, width, 16, 1, false});
        };

        if (state == screenLanguage)
        {
            boxes.push_back (toBottom (20, 20, w - 40, true));
            boxes.push_back (toBottom (40, -1, w - 60, false));
        }
        else if (fileError)
        {
            boxes.push_back (toBottom (105, 20, w - 125, false));
        }
        else if (state == screenNotRecognized)
        {
            steps (true);
        }
        else if (state == screenReady)
        {
            const int lines = updateModeHintLines[language];
            boxes.push_back (toBottom (20, 20, w - 40, true));
            boxes.push_back (
                {40, language == langRussian ? 51.0f : 36.0f, w - 60, float (lines * 16), lines, false});
            boxes.push_back (toBottom (60, -1, w - 60, false));
        }
        else if (state == screenUpdating)
        {
            boxes.push_back (toBottom (20, 20, w - 40, true));
            boxes.push_back (toBottom (40, -1, w - 60, false));
        }
        else if (state == screenComplete)
        {
            boxes.push_back (toBottom (20, 20, w - 40, false));
        }
        else if (state == screenFailed)
        {
            boxes.push_back (toBottom (105, 20, w - 125, false));
            steps (false);
        }

        return boxes;
    }

    void checkBlocks (int state, int language, bool fileError)
    {
        const auto& blocks = component->getTextBlocks();
        const auto boxes = expectedBoxes (state, language, fileError);
        auto glyphs = component->getStatusText(); // a copy: its bounding box query is not const
        // The sizes must match before the loop indexes blocks by the boxes' positions.
        ASSERT_EQ (blocks.size(), boxes.size());

        for (size_t i = 0; i < boxes.size(); ++i)
        {
            SCOPED_TRACE ("block " + std::to_string (i));
            const auto& block = blocks[i];
            auto box = boxes[i];

            // Every box list starts with a block at y 20, so blocks[i - 1] always exists here.
            if (box.y < 0)
            {
                // Below the text so far (the versions 5 pixels lower), with as
                // many whole lines as fit in what is left.
                const auto& previous = blocks[i - 1];
                // For example, if the last glyph of the previous block ends at 50 on a screen
                // other than ready, the box gets y 50, height 126 and int(126 / 13) = 9 lines.
                const float b = bottomOfGlyph (previous.firstGlyph + previous.numGlyphs - 1) +
                                (state == screenReady ? 5.0f : 0.0f);
                box.y = b;
                box.height = H - b;
                box.maxLines = int ((H - b) / 13.0f);

                // A heading ending in two line breaks pushes the next block two lines down.
                if (previous.text.endsWith ("\n\n"))
                {
                    // 26 pixels is two 13-pixel lines.
                    EXPECT_GE (b, previous.y + 26.0f);
                }
            }

            EXPECT_FLOAT_EQ (block.x, box.x);
            EXPECT_FLOAT_EQ (block.y, box.y);
            EXPECT_FLOAT_EQ (block.width, box.width);
            EXPECT_FLOAT_EQ (block.height, box.height);
            EXPECT_EQ (block.maxLines, box.maxLines);
            EXPECT_EQ (block.bold, box.bold);
            // A '%' left in the text would mean a placeholder was not filled in.
            EXPECT_FALSE (block.text.contains ("%")) << block.text;
            ASSERT_GT (block.numGlyphs, 0);

            // The glyphs start at the block's corner, stay inside its width
            // and, for a text without line breaks, within its line limit.
            const auto first = glyphs.getBoundingBox (block.firstGlyph, 1, true);
            EXPECT_NEAR (first.getX(), block.x, 1.0);
            EXPECT_NEAR (first.getY(), block.y, 1.0);

            std::set<int> lineTops;

            for (int g = block.firstGlyph; g < block.firstGlyph + block.numGlyphs; ++g)
            {
                const auto& glyph = glyphs.getGlyph (g);

                if (glyph.isWhitespace())
                    continue;

                // Rounding the glyph tops gives one value per line, so the size of the set is the
                // number of lines actually used.
                lineTops.insert (juce::roundToInt (glyph.getBounds().getY()));
                EXPECT_LE (glyph.getRight(), block.x + block.width + 1.0f) << block.text;
            }

            if (!block.text.containsAnyOf ("\r\n"))
            {
                EXPECT_LE (int (lineTops.size()), block.maxLines) << block.text;
            }
        }
    }

    struct Buttons
    {
        bool okVisible;
        int okText;
        bool cancelVisible;
        int cancelText;
        juce::Rectangle<int> cancelBounds;
    };

    void checkControls (int state, bool fileError)
    {
        auto* loader = TxtLoader::getInstance();
        // The rectangles are derived from the 426 by 176 size. The right button is at 426 - 20 -
        // 100 = 306 and 176 - 20 - 20 = 136, and the left button 110 pixels further left. The list
        // is 426 - 40 = 386 wide at y (176 - 20) / 2 = 78. The same rules give the 600 by 300
        // values in AnyNewSizeRecomputesEveryBound.
        const juce::Rectangle<int> right (306, 136, 100, 20), left (196, 136, 100, 20),
            list (20, 78, 386, 20);

        // This default covers the complete and failed screens and every file-error screen: a
        // single right-hand button labelled OK.
        Buttons expected{false, -1, true, strOk, right};

        if (state == screenLanguage)
            expected = {true, strOk, true, strCancel, left};
        else if (!fileError && state == screenNotRecognized)
            expected = {false, -1, true, strClose, right};
        else if (!fileError && state == screenReady)
            expected = {true, strStart, true, strClose, left};
        else if (!fileError && state == screenUpdating)
            expected = {false, -1, false, -1, {}};

        auto* ok = component->getOkButton();
        auto* cancel = component->getCancelButton();

        EXPECT_EQ (ok->isVisible(), expected.okVisible);
        EXPECT_EQ (cancel->isVisible(), expected.cancelVisible);

        if (expected.okVisible)
        {
            EXPECT_EQ (ok->getButtonText(), loader->getText (expected.okText));
            // The OK button sits on the right whenever it is shown. Only the cancel button moves
            // left when both are shown.
            EXPECT_EQ (ok->getBounds(), right);
        }

        if (expected.cancelVisible)
        {
            EXPECT_EQ (cancel->getButtonText(), loader->getText (expected.cancelText));
            EXPECT_EQ (cancel->getBounds(), expected.cancelBounds);
        }

        // Both buttons take the current language's font, which is checked even when they are
        // hidden.
        EXPECT_EQ (ok->getFontName(), loader->getCurrentFontName());
        EXPECT_EQ (cancel->getFontName(), loader->getCurrentFontName());
        EXPECT_EQ (ok->getFontStyle(), juce::Font::bold);

        EXPECT_EQ (component->getLanguageBox()->isVisible(), state == screenLanguage);
        EXPECT_EQ (component->getProgressBar()->isVisible(), state == screenUpdating && !fileError);
        // The list and the progress bar share one rectangle, and it is checked whether or not they
        // are visible.
        EXPECT_EQ (component->getLanguageBox()->getBounds(), list);
        EXPECT_EQ (component->getProgressBar()->getBounds(), list);
    }

    // Strongly coloured pixels where the warning sign goes: the text is black
    // on grey, the sign is not.
    int colouredPixelsInWarningArea()
    {
        // The snapshot renders the component in memory, so no display is needed.
        const auto image = component->createComponentSnapshot (component->getLocalBounds());
        int count = 0;

        // Scans a 64 by 64 square whose top-left corner is at (20, 15).
        for (int y = 15; y < 79; ++y)
            for (int x = 20; x < 84; ++x)
                count += image.getPixelAt (x, y).getSaturation() > 0.4f ? 1 : 0;

        return count;
    }

    AppLookAndFeel look;
    FakeSystemLocale locale{0x0409, allLocales()};
    SimulatedHidBus bus;
    // Declared after bus, so the backend is installed after the bus exists and removed before the
    // bus is destroyed.
    ScopedBackend installed{bus};
    int mixer = -1;
    juce::TemporaryFile packageFile{".upd"};
    juce::Component parent;
    std::unique_ptr<MainComponent> component;
};
} // namespace

TEST_F (Screens, EveryScreenInEveryLanguageIsLaidOutByTheScreenRules)
{
    const int states[] = {screenLanguage, screenNotRecognized, screenReady,
                          screenUpdating, screenComplete,      screenFailed};

    for (bool validPackage : {true, false})
    {
        for (int language = 0; language < numLanguages; ++language)
        {
            for (int state : states)
            {
                if (!validPackage && state != screenLanguage && state != screenNotRecognized)
                    continue; // with a bad package OK leads to the error screen, and nothing leaves it

                SCOPED_TRACE ("language " + std::to_string (language) + ", state " + std::to_string (state) +
                              (validPackage ? "" : ", invalid package"));
                // The language is set after building because the constructor takes the loader's
                // initial choice. updateScreen then lays the screen out again for the new
                // language.
                build (105, validPackage);
                TxtLoader::getInstance()->setLanguage (language);
                show (state);
                component->updateScreen();

                // Only the screens reached through OK know of the bad package. The language screen
                // does not.
                const bool fileError = !validPackage && state != screenLanguage;
                EXPECT_EQ (component->showsUpdateFileError(), fileError);
                checkBlocks (state, language, fileError);
                checkControls (state, fileError);
                EXPECT_EQ (parent.getName(), TxtLoader::getInstance()->getText (strTitle));
                EXPECT_EQ (juce::Font::getFallbackFontName(), TxtLoader::getInstance()->getCurrentFontName());

                // Releasing the TxtLoader instance here means the next build starts with a fresh
                // loader, not with the language chosen for this iteration.
                parent.removeAllChildren();
                component.reset();
                TxtLoader::deleteInstance();
            }
        }
    }
}

TEST_F (Screens, TheUpdateModeTextsNameTheModelAndButtonsInEachLanguagesOrder)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE ("language " + std::to_string (language));
        build();
        TxtLoader::getInstance()->setLanguage (language);

        // The instruction on the ready screen, and step 2 on "not recognized".
        show (screenReady);
        // On the ready screen block 1 is the instruction. On "not recognized" block 0 is the
        // heading and block 1 the connection step, so block 2 is the update-mode step.
        const auto hint = component->getTextBlocks()[1].text;
        component->setScreenState (screenNotRecognized);
        const auto step = component->getTextBlocks()[2].text;

        for (const auto& text : {hint, step})
        {
            const int model = text.indexOf ("KTR-Q4");
            const int back = text.indexOf ("[BACK]");
            const int parameter = text.indexOf ("[PARAMETER1 LEFT]");
            ASSERT_GE (model, 0) << text;
            ASSERT_GE (back, 0) << text;
            EXPECT_LT (back, parameter) << text;
            // The languages before Simplified Chinese name the model before [BACK]. The Chinese,
            // Korean and Japanese texts name it after.
            EXPECT_EQ (model < back, language < langSimplifiedChinese) << text;
        }

        parent.removeAllChildren();
        component.reset();
        TxtLoader::deleteInstance();
    }
}

TEST_F (Screens, VersionsShowMajorAndTwoDigitMinor)
{
    struct Case
    {
        int device, package;
        const char* text;
    };

    // The major version is the value divided by 100, and the minor is the remainder as two digits.
    // So 7 gives 0.07, 110 gives 1.10 and 999 gives 9.99.
    const Case cases[] = {
        {100, 7, "Current Version: Ver. 1.00\nUpdate Version : Ver. 0.07"},
        {105, 110, "Current Version: Ver. 1.05\nUpdate Version : Ver. 1.10"},
        {999, 100, "Current Version: Ver. 9.99\nUpdate Version : Ver. 1.00"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The version is set before build, so the controller reads it when it finds the mixer.
        bus.setFirmwareVersion (mixer, c.device);
        build (c.package);
        TxtLoader::getInstance()->setLanguage (langEnglish);
        show (screenReady);

        EXPECT_EQ (component->getDeviceFirmwareVersion(), c.device);
        EXPECT_EQ (component->getTextBlocks().back().text, juce::String (c.text));

        parent.removeAllChildren();
        component.reset();
        TxtLoader::deleteInstance();
    }
}

TEST_F (Screens, TheWarningSignIsDrawnOnExactlyTheThreeTroubleScreens)
{
    struct Case
    {
        int state;
        bool validPackage;
        bool warning;
    };

    // With an invalid package, show's OK reaches the error screen through "not recognized". That
    // is why its case expects the sign.
    const Case cases[] = {
        {screenLanguage, true, false},  {screenReady, true, false},         {screenUpdating, true, false},
        {screenComplete, true, false},  {screenNotRecognized, true, true},  {screenFailed, true, true},
        {screenLanguage, false, false}, {screenNotRecognized, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("state " + std::to_string (c.state) + (c.validPackage ? "" : ", invalid package"));
        build (105, c.validPackage);
        show (c.state);

        EXPECT_EQ (component->showsWarning(), c.warning);

        if (c.warning)
            EXPECT_GT (colouredPixelsInWarningArea(), 300);
        else
            EXPECT_EQ (colouredPixelsInWarningArea(), 0);

        parent.removeAllChildren();
        component.reset();
        TxtLoader::deleteInstance();
    }
}

TEST_F (Screens, ChoosingALanguageInTheListChangesTitleTextsLabelsAndTypefaceAtOnce)
{
    build();
    auto* loader = TxtLoader::getInstance();
    // English is current because the fixture's locale reports 0x0409.
    ASSERT_EQ (loader->getCurrentLanguage(), langEnglish);
    const auto englishHeading = component->getTextBlocks()[0].text;

    // Every language is offered, under its index + 1.
    auto* box = component->getLanguageBox();
    ASSERT_EQ (box->getNumItems(), numLanguages);
    // Item ids are the language index plus 1, so no language gets the id 0.
    EXPECT_EQ (box->getItemId (langJapanese), langJapanese + 1);
    EXPECT_FALSE (box->getWantsKeyboardFocus());

    // Sending the notification synchronously applies the choice before the checks below run.
    box->setSelectedId (langJapanese + 1, juce::sendNotificationSync);

    EXPECT_EQ (loader->getCurrentLanguage(), langJapanese);
    EXPECT_EQ (parent.getName(), loader->getText (strTitle));
    EXPECT_NE (component->getTextBlocks()[0].text, englishHeading);
    EXPECT_EQ (component->getTextBlocks()[0].text, loader->getText (strLanguageSelections) + "\n\n");
    EXPECT_EQ (component->getOkButton()->getButtonText(), loader->getText (strOk));
    EXPECT_EQ (component->getCancelButton()->getButtonText(), loader->getText (strCancel));
    EXPECT_EQ (component->getOkButton()->getFontName(), loader->getFontName (langJapanese));
    EXPECT_EQ (box->getSelectedId(), langJapanese + 1);
}

TEST_F (Screens, OnlyTheInstalledLanguagesAreOfferedUnderTheirOwnIds)
{
    // English and German installed, French not: German keeps id 3.
    FakeSystemLocale fewer (0x0407, {"00000409", "00000407"});
    build();

    auto* box = component->getLanguageBox();
    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemId (0), langEnglish + 1);
    EXPECT_EQ (box->getItemId (1), langGerman + 1);
    EXPECT_EQ (box->getSelectedId(), langGerman + 1);
    EXPECT_EQ (parent.getName(), TxtLoader::getInstance()->getText (strTitle));
}

TEST_F (Screens, AnyNewSizeRecomputesEveryBound)
{
    build();
    // The expected values follow the same rules as checkControls at 426 by 176, for example (300 -
    // 20) / 2 = 140 for the list's y.
    component->setSize (600, 300);

    EXPECT_EQ (component->getLanguageBox()->getBounds(), juce::Rectangle<int> (20, 140, 560, 20));
    EXPECT_EQ (component->getOkButton()->getBounds(), juce::Rectangle<int> (480, 260, 100, 20));
    EXPECT_EQ (component->getCancelButton()->getBounds(), juce::Rectangle<int> (370, 260, 100, 20));
    EXPECT_EQ (component->getTextBlocks()[0].width, 560.0f);
}

TEST_F (Screens, AWindowTakesTheLanguagesTitleAsSoonAsTheScreenIsPutIntoIt)
{
    build();
    parent.removeAllChildren();
    // The parent is given a plain name again, so the check below shows that the title comes from
    // adding the component to the window.
    parent.setName ("KTRQ4MixerUpdateProgram");

    // Already laid out at its size: putting it into a window brings no new
    // layout, and the title must not wait for one.
    juce::Component window;
    window.setName ("KTRQ4MixerUpdateProgram");
    window.addChildComponent (component.get());

    EXPECT_EQ (window.getName(), TxtLoader::getInstance()->getText (strTitle));
    window.removeAllChildren();
}
