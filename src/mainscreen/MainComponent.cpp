/*
 * Builds the updater's main screen: a language list, a progress bar and two buttons over a panel
 * of status text held in one glyph arrangement. updateScreen does the main work. It reads the
 * current language and screen state, makes the language's font the fallback, rebuilds every text
 * block, and shows, labels and places the buttons for that state. resized and
 * parentHierarchyChanged call updateScreen, and paint only draws what it laid out. The destructor
 * tears things down in a fixed order: the worker first, then the controls, then their looks, and
 * the loaders' singletons last.
 */
#include "MainComponent.h"

#include "lang/FormatText.h"
#include "lang/ImageLoader.h"
#include "lang/TxtLoader.h"

#include <cstdio>

// Used for the panel's fill in paint and for both button colours, so the buttons have the panel's
// colour whether on or off.
const juce::Colour panelColour (0xffeaeaea);

namespace
{
// Both the font height of every block and the line height that linesBelow divides by.
constexpr float textHeight = 13.0f;
// How far addFittedText may narrow a block's text to fit it.
constexpr float minimumHorizontalScale = 0.7f;
// Put into the update-mode texts as they are, in every language.
constexpr const char* backButtonName = "BACK";
constexpr const char* parameterButtonName = "PARAMETER1 LEFT";

// The Chinese and Korean texts name the two buttons before the model; so does
// Japanese in the update-mode paragraph, but not in the connection steps'
// line count.
bool isChineseOrKorean (int language) noexcept
{
    return language == langSimplifiedChinese || language == langTraditionalChinese || language == langKorean;
}

bool namesButtonsFirst (int language) noexcept
{
    return isChineseOrKorean (language) || language == langJapanese;
}

// Lines that fit below y in a component of height h, counted in whole lines.
int linesBelow (float h, float y) noexcept
{
    // Truncates: h 170 and y 20 give 150 / 13 = 11.5, so 11 lines.
    return static_cast<int> ((h - y) / textHeight);
}

// The same format slots take the model and the two button names in an order chosen by language, so
// those languages' texts can name the buttons first.
juce::String updateModeText (int stringIndex, int language)
{
    auto* loader = TxtLoader::getInstance();
    const auto model = loader->getText (strModelName);
    const auto& format = loader->getText (stringIndex);

    if (namesButtonsFirst (language))
        return formatText (format, backButtonName, parameterButtonName, model.toRawUTF8());

    return formatText (format, model.toRawUTF8(), backButtonName, parameterButtonName);
}
} // namespace

MainComponent::MainComponent (const juce::File& packageLocation)
{
    // Both singletons exist from here on, and the destructor deletes them last.
    TxtLoader::getInstance();
    ImageLoader::getInstance();

    langLookAndFeel = std::make_unique<LangLookAndFeel>();

    languageBox = std::make_unique<juce::ComboBox> ("langs");
    addAndMakeVisible (languageBox.get());
    // The box's rows and closed label draw each language's name in its own font.
    languageBox->setLookAndFeel (langLookAndFeel.get());
    languageBox->addListener (this);
    languageBox->setWantsKeyboardFocus (false);
    languageBox->setMouseClickGrabsKeyboardFocus (false);

    auto* loader = TxtLoader::getInstance();

    // Only available languages are listed. Item ids are language index plus one because a ComboBox
    // reserves id 0 for no selection, and comboBoxChanged subtracts the one again.
    for (int i = 0; i < numLanguages; ++i)
        if (loader->isLanguageAvailable (i))
            languageBox->addItem (loader->getLanguageName (i), i + 1);

    // No notification, so the initial choice does not call languageChosen.
    languageBox->setSelectedId (loader->getCurrentLanguage() + 1, juce::dontSendNotification);

    progressLookAndFeel = std::make_unique<ProgressLookAndFeel>();

    // The bar holds a reference to the member progress and reads it when it repaints.
    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (progressBar.get());
    progressBar->setLookAndFeel (progressLookAndFeel.get());
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff3d3d3d));
    // ProgressLookAndFeel fills the whole bar with this colour before drawing its own gradient.
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff080808));

    okButton = std::make_unique<AlineButton> ("OK");
    cancelButton = std::make_unique<AlineButton> ("Cancel");

    for (auto* button : {okButton.get(), cancelButton.get()})
    {
        addAndMakeVisible (button);
        button->addListener (this);
        button->setFontStyle (juce::Font::bold);
        button->setColour (juce::TextButton::buttonColourId, panelColour);
        button->setColour (juce::TextButton::buttonOnColourId, panelColour);
    }

    // The screen can only say that the package cannot be used; the terminal
    // it was started from, if any, also learns which check failed.
    if (const auto problem = loadPackage (packageLocation); problem.isNotEmpty())
        std::fprintf (stderr,
                      "The update package cannot be used: %s\n"
                      "`ktrq4-upd info %s` judges it the same way; what makes a package valid is in the "
                      "package tool's manual, docs/package-tool.md.\n",
                      problem.toRawUTF8(), packageLocation.getFullPathName().toRawUTF8());
    // Started after the package is loaded, whether or not loading reported a problem.
    startDeviceController();

    // setSize calls resized, which builds the first screen's text and buttons.
    setSize (420, 170);
}

MainComponent::~MainComponent()
{
    // A worker still running is released before anything it uses goes away.
    releaseWorker();

    // The looks outlive the controls that use them.
    languageBox.reset();
    progressBar.reset();
    okButton.reset();
    cancelButton.reset();
    langLookAndFeel.reset();
    progressLookAndFeel.reset();

    // The device controller stops only after the controls and their looks are gone.
    stopDeviceController();

    // The singletons go last, after everything that read texts or images from them.
    ImageLoader::deleteInstance();
    TxtLoader::deleteInstance();
}

void MainComponent::resized()
{
    // Runs first because it sets which buttons are visible, and the placement below reads that. It
    // also places the buttons itself with the same bounds.
    updateScreen();

    const int w = getWidth();
    const int h = getHeight();
    // A 20-pixel strip centred vertically: h 170 puts it at y 75. The box and the bar share it,
    // and no screen shows both.
    const juce::Rectangle<int> listArea (20, (h - 20) / 2, w - 40, 20);

    languageBox->setBounds (listArea);
    progressBar->setBounds (listArea);

    if (okButton->isVisible())
    {
        okButton->setBounds (w - 120, h - 40, 100, 20);
        cancelButton->setBounds (w - 230, h - 40, 100, 20);
    }
    else
    {
        cancelButton->setBounds (w - 120, h - 40, 100, 20);
    }
}

void MainComponent::parentHierarchyChanged()
{
    // Only with a parent can updateScreen give the window its title.
    if (getParentComponent() != nullptr)
        updateScreen();
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    // Back from item id to language index.
    if (box == languageBox.get())
        languageChosen (box->getSelectedId() - 1);
}

void MainComponent::buttonClicked (juce::Button* button)
{
    // Cancel quits in every state, even where it is labelled OK or Close.
    if (button == okButton.get())
        okPressed();
    else if (button == cancelButton.get())
        quitProgram();
}

void MainComponent::endProgram()
{
    // Without an application object (tests) there is nothing to end.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
}

bool MainComponent::showsWarning() const noexcept
{
    const int state = getScreenState();
    // A file error, an unrecognized mixer and a failure show the warning image; other screens show
    // none.
    return showsUpdateFileError() || state == screenNotRecognized || state == screenFailed;
}

//==============================================================================
void MainComponent::addBlock (const juce::String& fontName, const juce::String& text, bool bold, float x,
                              float y, float width, float height, int maxLines)
{
    // Uses the language's font name at textHeight. Characters it lacks come from the fallback that
    // updateScreen set to the same name.
    const juce::Font font (fontName, textHeight, bold ? juce::Font::bold : juce::Font::plain);
    // Each block records its parameters and its glyph range in statusText, which starts at
    // firstGlyph and spans the glyphs this call added.
    const int firstGlyph = statusText.getNumGlyphs();
    statusText.addFittedText (font, text, x, y, width, height, juce::Justification::topLeft, maxLines,
                              minimumHorizontalScale);
    textBlocks.push_back (
        {text, bold, x, y, width, height, maxLines, firstGlyph, statusText.getNumGlyphs() - firstGlyph});
}

// A block from y to the bottom of the component, with as many lines as fit.
void MainComponent::addBlockToBottom (const juce::String& fontName, const juce::String& text, bool bold,
                                      float x, float y, float width)
{
    const auto h = float (getHeight());
    // h 170 and y 20 give a block 150 pixels high with at most 11 lines.
    addBlock (fontName, text, bold, x, y, width, h - y, linesBelow (h, y));
}

// The bottom edge of the last glyph laid out so far, whitespace and line
// breaks included, so that a block ending in line breaks pushes the next one
// down. The glyph's own bounds are taken: a line break's glyph has no width,
// and a bounding box over it alone would be empty, at the origin.
float MainComponent::textBottom (float ifEmpty)
{
    const int count = statusText.getNumGlyphs();

    if (count == 0)
        return ifEmpty;

    // When nothing is laid out, ifEmpty is returned, so a caller passes the y that it would start
    // at.
    return statusText.getGlyph (count - 1).getBounds().getBottom();
}

void MainComponent::setButton (AlineButton& button, int stringIndex, int x)
{
    button.setVisible (true);
    button.setText (TxtLoader::getInstance()->getText (stringIndex));
    // The same bounds as in resized: 100 by 20, with its top 40 pixels above the bottom.
    button.setBounds (x, getHeight() - 40, 100, 20);
}

void MainComponent::updateScreen()
{
    auto* loader = TxtLoader::getInstance();
    const int language = loader->getCurrentLanguage();
    const auto fontName = loader->getCurrentFontName();
    // Set before any text is laid out or drawn, since glyphs and layouts drawn earlier keep the
    // fallback of that moment.
    juce::Font::setFallbackFontName (fontName);

    if (auto* parent = getParentComponent())
        parent->setName (loader->getText (strTitle));

    statusText.clear();
    // Cleared together so that the glyph ranges of the new blocks start from zero again.
    textBlocks.clear();

    const auto w = float (getWidth());
    const auto model = loader->getText (strModelName);
    const int state = getScreenState();
    const bool fileError = showsUpdateFileError();

    // The language screen is tested before fileError, so it shows even with a file error; every
    // later screen gives way to it.
    if (state == screenLanguage)
    {
        // The two line breaks move textBottom down, leaving a blank line before the next block.
        addBlockToBottom (fontName, loader->getText (strLanguageSelections) + "\n\n", true, 20.0f, 20.0f,
                          w - 40.0f);
        addBlockToBottom (fontName, loader->getText (strSelectLanguage), false, 40.0f, textBottom (20.0f),
                          w - 60.0f);
    }
    else if (fileError)
    {
        // x 105 keeps the text clear of the 64-pixel warning image that paint draws from x 20 to
        // 84.
        addBlockToBottom (fontName, loader->getText (strUpdateFileError), false, 105.0f, 20.0f, w - 125.0f);
    }
    else if (state == screenNotRecognized)
    {
        // Once per run, for a terminal the program was started from: the tool
        // that says why a connected mixer cannot be used (no access, another
        // program holding it, a different device with the same ids).
        if (!notRecognizedExplained)
        {
            // Set before printing, so the message appears once per run even though updateScreen
            // runs on every resize and state change.
            notRecognizedExplained = true;
            std::fputs (
                "No KTR-Q4 in update mode that this program can use is connected. `ktrq4-upd devices` "
                "lists what the USB bus sees and why a mixer cannot be used; see \"When the mixer is "
                "not recognized\" in the package tool's manual, docs/package-tool.md (installed in "
                "share/doc/ktrq4-updater).\n",
                stderr);
        }
        addConnectionSteps (105.0f, 20.0f, language, fontName, true);
    }
    else if (state == screenReady)
    {
        addBlockToBottom (fontName,
                          formatText (loader->getText (strUpdatesVersion), model.toRawUTF8()) + "\n\n", true,
                          20.0f, 20.0f, w - 40.0f);
        // The hint starts at a fixed y, 51 for Russian and 36 otherwise, and not at textBottom.
        addUpdateModeHint (40.0f, language == langRussian ? 51.0f : 36.0f, language, fontName);

        const int device = getDeviceFirmwareVersion();
        const int packageVersion = getPackage().version;
        // Each version is split by 100 into quotient and remainder: 215 gives 2 and 15.
        const auto versions =
            formatText (loader->getText (strCurrentVersion), device / 100, device % 100) + "\n" +
            formatText (loader->getText (strUpdateVersion), packageVersion / 100, packageVersion % 100);
        // Placed 5 pixels below the hint's last glyph.
        addBlockToBottom (fontName, versions, false, 60.0f, textBottom (36.0f) + 5.0f, w - 60.0f);
    }
    else if (state == screenUpdating)
    {
        addBlockToBottom (fontName, formatText (loader->getText (strUpdating), model.toRawUTF8()) + "\n\n",
                          true, 20.0f, 20.0f, w - 40.0f);
        addBlockToBottom (fontName, loader->getText (strPleaseWait), false, 40.0f, textBottom (20.0f),
                          w - 60.0f);
    }
    else if (state == screenComplete)
    {
        addBlockToBottom (fontName, formatText (loader->getText (strUpdateComplete), model.toRawUTF8()),
                          false, 20.0f, 20.0f, w - 40.0f);
    }
    else if (state == screenFailed)
    {
        // The error line takes the heading's place, and the steps below start 16 pixels lower at y
        // 36.
        addBlockToBottom (fontName, loader->getText (strErrorOccurred) + "\n", false, 105.0f, 20.0f,
                          w - 125.0f);
        addConnectionSteps (105.0f, 20.0f, language, fontName, false);
    }

    // The controls: both buttons take the language's typeface on every screen.
    okButton->setFontName (fontName);
    cancelButton->setFontName (fontName);

    const int right = getWidth() - 120;
    const int left = getWidth() - 230;

    languageBox->setVisible (state == screenLanguage);
    progressBar->setVisible (state == screenUpdating && !fileError);
    // Both buttons are hidden first; setButton shows only those the state needs.
    okButton->setVisible (false);
    cancelButton->setVisible (false);

    if (state == screenLanguage)
    {
        setButton (*okButton, strOk, right);
        setButton (*cancelButton, strCancel, left);

        // The list follows the loader, and the framework lays out its shown
        // text again for the new language's name.
        languageBox->setSelectedId (language + 1, juce::dontSendNotification);
        languageBox->resized();
    }
    else if (fileError || state == screenComplete || state == screenFailed)
    {
        // The cancel button is labelled OK here but still quits.
        setButton (*cancelButton, strOk, right);
    }
    else if (state == screenNotRecognized)
    {
        setButton (*cancelButton, strClose, right);
    }
    else if (state == screenReady)
    {
        setButton (*okButton, strStart, right);
        setButton (*cancelButton, strClose, left);
    }

    repaint();
}

void MainComponent::addConnectionSteps (float x, float y, int language, const juce::String& fontName,
                                        bool withHeading)
{
    auto* loader = TxtLoader::getInstance();
    const auto model = loader->getText (strModelName);
    // With the 420-pixel width and x 105, blocks are 300 pixels wide.
    const auto width = float (getWidth()) - (x + 15.0f);

    if (withHeading)
        addBlock (fontName, formatText (loader->getText (strNotRecognized), model.toRawUTF8()), true, x, y,
                  width, 16.0f, 1);

    // Advances past the heading's slot even without a heading, so the caller's block above keeps
    // that space.
    y += 16.0f;

    const int connectLines = isChineseOrKorean (language) ? 1 : 2;
    addBlock (fontName, formatText (loader->getText (strStepConnect), model.toRawUTF8()), false, x, y, width,
              float (connectLines * 16), connectLines);
    // Each block reserves 16 pixels per line but the next starts only 13 per line plus 3 lower.
    // From y 20: connect at 36, mode at 65, restart at 120 for two connect lines and four mode
    // lines.
    y += float (connectLines * 13 + 3);

    int modeLines = 4;

    if (isChineseOrKorean (language))
        modeLines = 2;
    else if (language == langJapanese || language == langEnglish || language == langDutch ||
             language == langPortuguese)
        modeLines = 3;

    addBlock (fontName, updateModeText (strStepUpdateMode, language), false, x, y, width,
              float (modeLines * 16), modeLines);
    y += float (modeLines * 13 + 3);

    addBlock (fontName, loader->getText (strStepRestart), false, x, y, width, 16.0f, 1);
}

void MainComponent::addUpdateModeHint (float x, float y, int language, const juce::String& fontName)
{
    // Two lines for Chinese, Korean, Japanese and English, three otherwise. With x 40 the width is
    // 420 - 60 = 360.
    const int lines = (namesButtonsFirst (language) || language == langEnglish) ? 2 : 3;
    addBlock (fontName, updateModeText (strUpdateModeHint, language), false, x, y,
              float (getWidth()) - (x + 20.0f), float (lines * 16), lines);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (panelColour);

    if (showsWarning())
    {
        // The image is drawn only when valid, scaled to 64 by 64 at (20, 15).
        if (auto* image = ImageLoader::getInstance()->getImage (imgWarning);
            image != nullptr && image->isValid())
            g.drawImage (*image, 20, 15, 64, 64, 0, 0, image->getWidth(), image->getHeight(), false);
    }

    g.setColour (juce::Colour (0xff000000));
    // The status text is drawn last, in black, over the panel and the image.
    statusText.draw (g);
}
