/*
 * Builds the panel for one simulated mixer and keeps it in step with the bus. Each control writes
 * straight to a SimulatedHidBus call for the device id, and refresh reads the bus's summary back
 * into the labels. refresh runs at construction, after a click and ten times a second from the
 * timer. Its writes to controls use dontSendNotification, so they never call the bus back. The
 * window class only hosts the content, and arrangeUpdaterAndPanel moves the panel beside the
 * updater through placePanelBesideUpdater.
 */
#include "app/sim/SimulatorPanel.h"

#include "app/sim/PanelPlacement.h"

#include "lang/FormatText.h"

namespace
{
// Example: 1048576 has seven digits. A comma goes before index i whenever the digits from i onward
// number a multiple of three, so before indexes 1 and 4, giving 1,048,576.
juce::String bytesText (std::uint64_t value)
{
    // Thousands grouped, as people read sizes: 1,048,576.
    auto digits = juce::String (static_cast<juce::int64> (value));
    juce::String grouped;

    for (int i = 0; i < digits.length(); ++i)
    {
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << ",";

        grouped << digits[i];
    }

    return grouped;
}

// The checks run in this order, so a failed section reads as wrong even when it is complete, and
// before an update's header arrives every verdict is empty.
juce::String verdictOf (const SimulatedHidBus::Summary& summary, const SimulatedHidBus::Summary::Section& s)
{
    if (!summary.headerReceived)
        return {};

    if (!s.announced)
        return "not sent";

    if (s.failed)
        return "checksum wrong";

    if (s.complete)
        return "checksum right";

    return s.received == 0 ? "waiting" : "receiving";
}

// Every label's shared look: black 14-point text, left-aligned and centred vertically; callers
// change the font afterwards where a label needs another.
void setUp (juce::Label& label, const juce::String& text = {})
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (juce::Font (14.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::black);
}
} // namespace

SimulatorPanelContent::SimulatorPanelContent (SimulatedHidBus& b, int deviceId)
    : bus (b)
    , id (deviceId)
{
    setOpaque (true);

    for (auto* caption : {&connectionCaption, &versionCaption, &answerCaption, &faultCaption,
                          &faultReportCaption, &figuresCaption})
        addAndMakeVisible (*caption);

    setUp (connectionCaption, "Connection");
    setUp (versionCaption, "Firmware version");
    setUp (answerCaption, "Answer time");
    setUp (faultCaption, "Next update's fault");
    setUp (faultReportCaption, "at report");
    setUp (figuresCaption, "The update as the mixer sees it");
    figuresCaption.setFont (juce::Font (14.0f, juce::Font::bold));

    addAndMakeVisible (plugButton);
    plugButton.onClick = [this] { plugClicked(); };
    addAndMakeVisible (connectionState);
    setUp (connectionState);

    addAndMakeVisible (versionSlider);
    versionSlider.setSliderStyle (juce::Slider::IncDecButtons);
    versionSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 52, 24);
    versionSlider.setRange (0.0, 999.0, 1.0);
    // Values are whole numbers from 0 to 999. Typed text is taken in hundredths, so 1.05 becomes
    // 105, rounded and held within the range.
    versionSlider.textFromValueFunction = [] (double v) { return versionNumberText (juce::roundToInt (v)); };
    versionSlider.valueFromTextFunction = [] (const juce::String& text)
    { return juce::jlimit (0.0, 999.0, std::round (text.getDoubleValue() * 100.0)); };
    // Fires on the user's changes only, because refresh sets the value without notification.
    versionSlider.onValueChange = [this]
    { bus.setFirmwareVersion (id, juce::roundToInt (versionSlider.getValue())); };
    addAndMakeVisible (versionNote);
    setUp (versionNote, "told when plugged in");

    addAndMakeVisible (answerTimeBox);

    // Item ids are the index plus one, since a JUCE combo box keeps id 0 for no selection. Values
    // under 1000 get the unit string after the number, and 10000 shows as 10 ms.
    for (std::size_t i = 0; i < answerTimesUs.size(); ++i)
    {
        const int us = answerTimesUs[i];
        answerTimeBox.addItem (us == 0     ? juce::String ("0")
                               : us < 1000 ? juce::String (us) + juce::String::fromUTF8 (" \xc2\xb5s")
                                           : juce::String (us / 1000) + " ms",
                               int (i) + 1);
    }

    // Selects the entry equal to the bus's current answer time; if none matches, the box starts
    // with nothing selected.
    for (std::size_t i = 0; i < answerTimesUs.size(); ++i)
        if (std::chrono::microseconds (answerTimesUs[i]) == bus.getTurnaround())
            answerTimeBox.setSelectedId (int (i) + 1, juce::dontSendNotification);

    answerTimeBox.onChange = [this]
    {
        // With nothing selected the id is 0 and the index -1, which the range check turns away.
        const int index = answerTimeBox.getSelectedId() - 1;

        if (index >= 0 && index < int (answerTimesUs.size()))
            bus.setTurnaround (std::chrono::microseconds (answerTimesUs[std::size_t (index)]));
    };

    addAndMakeVisible (faultBox);
    faultBox.addItem ("None", faultNone);
    faultBox.addItem ("No answer", faultNoAnswer);
    faultBox.addItem ("Wrong answer code", faultWrongCode);
    faultBox.addItem ("Unplug", faultUnplug);
    faultBox.addItem ("Unplug and plug in again", faultUnplugAndReplug);
    faultBox.setSelectedId (faultNone, juce::dontSendNotification);
    faultBox.onChange = [this] { armFault(); };

    addAndMakeVisible (faultReportSlider);
    faultReportSlider.setSliderStyle (juce::Slider::IncDecButtons);
    faultReportSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 24);
    // The fault's report index, counted from the update's header; a change re-arms the fault with
    // the box's current kind.
    faultReportSlider.setRange (0.0, 3000000.0, 1.0);
    faultReportSlider.setValue (10.0, juce::dontSendNotification);
    faultReportSlider.onValueChange = [this] { armFault(); };
    addAndMakeVisible (faultState);
    setUp (faultState);

    addAndMakeVisible (reportsLabel);
    setUp (reportsLabel);

    for (auto& label : sectionLabels)
    {
        addAndMakeVisible (label);
        setUp (label);
        // A fixed-width font, so the padded columns that refresh writes for each section line up.
        label.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    }

    addAndMakeVisible (bootLabel);
    setUp (bootLabel);

    // The panel is sized and refreshed once before the timer starts, so its first paint already
    // shows the device's figures.
    setSize (panelWidth, panelHeight);
    refresh();
    startTimerHz (10);
}

SimulatorPanelContent::~SimulatorPanelContent()
{
    stopTimer();
}

void SimulatorPanelContent::resized()
{
    // Rows are 26 pixels tall with 8 between them: the five rows start at y 10, 44, 78, 112 and
    // 146, and the figures begin at 184.
    const int captionX = 12, captionW = 130, controlX = 146, rowH = 26;
    int y = 10;

    auto row = [&] (juce::Component& caption, juce::Component& control, int controlW, juce::Component* after)
    {
        caption.setBounds (captionX, y, captionW, rowH);
        control.setBounds (controlX, y, controlW, rowH);

        // The trailing label fills the rest of the row and leaves 8 pixels on each side. With
        // width 400 and a 110-wide control, it starts at x 264 and is 128 wide.
        if (after != nullptr)
            after->setBounds (controlX + controlW + 8, y, getWidth() - (controlX + controlW + 8) - 8, rowH);

        y += rowH + 8;
    };

    row (connectionCaption, plugButton, 110, &connectionState);
    row (versionCaption, versionSlider, 110, &versionNote);
    row (answerCaption, answerTimeBox, 110, nullptr);
    row (faultCaption, faultBox, 240, nullptr);
    row (faultReportCaption, faultReportSlider, 130, &faultState);

    y += 4;
    figuresCaption.setBounds (captionX, y, getWidth() - 24, 20);
    y += 22;
    reportsLabel.setBounds (captionX, y, getWidth() - 24, 20);
    y += 22;

    for (auto& label : sectionLabels)
    {
        label.setBounds (captionX, y, getWidth() - 24, 18);
        y += 18;
    }

    y += 4;
    bootLabel.setBounds (captionX, y, getWidth() - 24, 20);
}

void SimulatorPanelContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
}

void SimulatorPanelContent::refresh()
{
    const auto s = bus.summary (id);
    // A negative device number means the mixer is unplugged.
    const bool plugged = s.number >= 0;

    plugButton.setButtonText (plugged ? "Unplug" : "Plug in");
    connectionState.setText (plugged ? "device " + juce::String (s.number) : juce::String ("unplugged"),
                             juce::dontSendNotification);

    // The slider is left alone while the user holds the mouse on it, so the timer does not pull
    // the value back under the user's hand.
    if (!versionSlider.isMouseButtonDown() &&
        juce::roundToInt (versionSlider.getValue()) != s.firmwareVersion)
        versionSlider.setValue (s.firmwareVersion, juce::dontSendNotification);

    // A fault is armed until its update's header places it.
    if (faultWasArmed && !s.faultArmed)
    {
        faultState.setText ("placed in this update", juce::dontSendNotification);
        // Reset without notification, so armFault is not called and the bus is not touched. The
        // label keeps saying "placed" until another fault is armed.
        faultBox.setSelectedId (faultNone, juce::dontSendNotification);
    }
    else if (s.faultArmed)
    {
        faultState.setText ("armed", juce::dontSendNotification);
    }

    faultWasArmed = s.faultArmed;

    reportsLabel.setText (
        "Reports received: " + bytesText (s.reportsReceived) +
            (s.headerReceived ? " (this update: " + bytesText (s.reportsThisUpdate) + ")" : ""),
        juce::dontSendNotification);

    for (std::size_t i = 0; i < sectionLabels.size(); ++i)
    {
        const auto& section = s.sections[i];
        juce::String text = "Section " + juce::String (int (i) + 1).paddedLeft (' ', 2) + "  ";

        // Received and size are right-aligned in 25 columns plus two spaces. An unannounced
        // section gets 27 spaces instead, so every verdict starts in the same column.
        if (section.announced)
            text << (bytesText (section.received) + " / " + bytesText (section.size)).paddedLeft (' ', 25)
                 << "  ";
        else
            text << juce::String().paddedLeft (' ', 27);

        text << verdictOf (s, section);
        sectionLabels[i].setText (text, juce::dontSendNotification);
    }

    bootLabel.setText ("Starts with: Ver. " + versionNumberText (s.bootVersion()) +
                           (s.imageComplete ? " (the new firmware)" : ""),
                       juce::dontSendNotification);
}

void SimulatorPanelContent::plugClicked()
{
    const auto s = bus.summary (id);

    if (s.number >= 0)
    {
        bus.unplug (id);
    }
    else
    {
        // A power cycle after an update that came whole starts the new firmware.
        bus.setFirmwareVersion (id, s.bootVersion());
        bus.plugInAgain (id);
    }

    // Shown at once rather than at the next timer tick, which may be up to 100 ms later.
    refresh();
}

void SimulatorPanelContent::armFault()
{
    SimulatedHidBus::Fault fault;
    fault.reportIndex = static_cast<std::uint64_t> (juce::roundToInt (faultReportSlider.getValue()));

    switch (faultBox.getSelectedId())
    {
        case faultNoAnswer:
            fault.kind = SimulatedHidBus::FaultKind::noAnswer;
            break;
        case faultWrongCode:
            fault.kind = SimulatedHidBus::FaultKind::answerCode;
            fault.code = wrongAnswerCode;
            break;
        case faultUnplug:
            fault.kind = SimulatedHidBus::FaultKind::unplug;
            break;
        case faultUnplugAndReplug:
            fault.kind = SimulatedHidBus::FaultKind::unplugAndReplug;
            fault.replugDelay = std::chrono::milliseconds (replugDelayMs);
            break;
        // For None, the bus's fault is cleared, and faultWasArmed is reset so the next refresh
        // does not report it as placed in this update.
        default:
            bus.setNextUpdateFault (id, std::nullopt);
            faultState.setText ({}, juce::dontSendNotification);
            faultWasArmed = false;
            return;
    }

    bus.setNextUpdateFault (id, fault);
    refresh();
}

SimulatorPanelWindow::SimulatorPanelWindow (SimulatedHidBus& bus, int deviceId)
    : juce::DocumentWindow (title, juce::Colour (SimulatorPanelContent::backgroundArgb),
                            juce::DocumentWindow::minimiseButton)
{
    // Native title bar, fixed size and only a minimise button; setContentOwned with true sizes the
    // window to the content's panelWidth by panelHeight.
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentOwned (new SimulatorPanelContent (bus, deviceId), true);
}

juce::Point<int> arrangeUpdaterAndPanel (juce::Rectangle<int> updater, juce::Component& panel)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (updater);

    // With no display found, the updater keeps its position and the panel is not moved.
    if (display == nullptr)
        return updater.getPosition();

    // 24 pixels between the two leave room for the frames a window manager
    // puts around them.
    const auto placement = placePanelBesideUpdater (display->userArea, updater, panel.getBounds(), 24);
    // Only the panel is moved here; the caller places the updater at the returned corner.
    panel.setTopLeftPosition (placement.panel);
    return placement.updater;
}
