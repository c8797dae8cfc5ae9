#pragma once

#include "look/AlineButton.h"
#include "look/LangLookAndFeel.h"
#include "look/ProgressLookAndFeel.h"
#include "mainscreen/MainScreenFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Background of the screen and face colour of the buttons. */
extern const juce::Colour panelColour;

/** The one content component of the main window: the language list, the
    progress bar, the two buttons and every text of the current screen.

    The state machine, the device controller and the update worker are
    MainScreenFlow's; this class builds the controls, lays out and draws each
    screen (updateScreen, paint) and turns the controls' events into the
    flow's (buttonClicked, comboBoxChanged).
*/
class MainComponent : public juce::Component,
                      public MainScreenFlow,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    /** Builds the screen in the start-up language, reads the package file and starts the
        device controller. The package is looked for beside the executable unless a file is
        given. */
    explicit MainComponent (
        const juce::File& packageLocation = getUpdatePackageLocation (updatePackageFileName));
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Put into a window, the screen is rebuilt at once, so that the window carries the
        language's title before it is first shown, not only after its first layout (which
        may come after the window is on the screen). */
    void parentHierarchyChanged() override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    /** Rebuilds the window title, every text of the screen and the controls for the current
        state, language and size. */
    void updateScreen() override;

    /** Appends the "not recognized" heading (when asked) and the three steps to connect the
        mixer and start it in update mode. */
    void addConnectionSteps (float x, float y, int language, const juce::String& fontName, bool withHeading);

    /** Appends the paragraph that tells how to start the mixer in update mode. */
    void addUpdateModeHint (float x, float y, int language, const juce::String& fontName);

    /** One text block of the screen as it was laid out: its box, its limits and the range of its
        glyphs in the status text. */
    struct TextBlock
    {
        juce::String text;
        bool bold = false;
        float x = 0, y = 0, width = 0, height = 0;
        int maxLines = 0;
        int firstGlyph = 0, numGlyphs = 0;
    };

    // What the screen holds, for tests and for the window.
    const juce::GlyphArrangement& getStatusText() const noexcept { return statusText; }
    const std::vector<TextBlock>& getTextBlocks() const noexcept { return textBlocks; }
    juce::ComboBox* getLanguageBox() const noexcept { return languageBox.get(); }
    juce::ProgressBar* getProgressBar() const noexcept { return progressBar.get(); }
    AlineButton* getOkButton() const noexcept { return okButton.get(); }
    AlineButton* getCancelButton() const noexcept { return cancelButton.get(); }
    double getShownProgress() const noexcept { return progress; }

    /** Whether paint draws the warning sign for the current state. */
    bool showsWarning() const noexcept;

protected:
    void endProgram() override;

private:
    void addBlock (const juce::String& fontName, const juce::String& text, bool bold, float x, float y,
                   float width, float height, int maxLines);
    void addBlockToBottom (const juce::String& fontName, const juce::String& text, bool bold, float x,
                           float y, float width);
    float textBottom (float ifEmpty);
    void setButton (AlineButton& button, int stringIndex, int x);

    juce::GlyphArrangement statusText;
    std::vector<TextBlock> textBlocks;
    std::unique_ptr<LangLookAndFeel> langLookAndFeel;
    std::unique_ptr<juce::ComboBox> languageBox;
    std::unique_ptr<ProgressLookAndFeel> progressLookAndFeel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<AlineButton> okButton;
    std::unique_ptr<AlineButton> cancelButton;
    bool notRecognizedExplained = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
