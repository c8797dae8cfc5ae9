#pragma once

#include "device/bus/sim/SimulatedHidBus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/** The controls and live figures of one simulated mixer, for a tester or a
    dealer's demonstration driving the simulated updater with the mouse:

    - plug in / unplug (a mixer plugged in again after an update that came
      whole starts with the new firmware, as the real one does);
    - the firmware version it reports when plugged in;
    - its answer time (0, 125 µs, 1 ms, 10 ms);
    - a fault for the next update, at report N counted from its header: no
      answer, a wrong answer code, an unplug, or an unplug and plug in again;
    - while an update runs: the reports received, the bytes written to each
      section with the checksum verdict, and the version it would start with.

    Everything goes through the simulated bus's own calls, from the message
    thread; the figures are read ten times a second. */
class SimulatorPanelContent : public juce::Component, private juce::Timer
{
public:
    static constexpr int panelWidth = 400;
    static constexpr int panelHeight = 444;

    /** The answer times offered, in the order of the list. */
    static constexpr std::array<int, 4> answerTimesUs{0, 125, 1000, 10000};

    SimulatorPanelContent (SimulatedHidBus& bus, int deviceId);
    ~SimulatorPanelContent() override;

    /** Reads the device's state into the controls and figures (the timer does this). */
    void refresh();

    void resized() override;
    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 backgroundArgb = 0xffe8e8e8;

    // The controls, for the window tests' clicks and the unit tests.
    juce::TextButton plugButton;
    juce::Slider versionSlider;
    juce::ComboBox answerTimeBox;
    juce::ComboBox faultBox;
    juce::Slider faultReportSlider;

    juce::Label connectionState;
    juce::Label faultState;
    juce::Label reportsLabel;
    std::array<juce::Label, SimulatedMixer::sectionCount> sectionLabels;
    juce::Label bootLabel;

    /** The fault kinds of the list, by item id: 1 none, then these. */
    enum FaultChoice
    {
        faultNone = 1,
        faultNoAnswer,
        faultWrongCode,
        faultUnplug,
        faultUnplugAndReplug
    };

    /** The code a wrong answer carries: none of the mixer's answers is 0x00. */
    static constexpr std::uint8_t wrongAnswerCode = 0x00;

    /** How long the mixer stays away when the fault unplugs it and plugs it in again. */
    static constexpr int replugDelayMs = 1000;

private:
    void timerCallback() override { refresh(); }
    void plugClicked();
    void armFault();

    SimulatedHidBus& bus;
    const int id;

    juce::Label connectionCaption, versionCaption, versionNote, answerCaption, faultCaption,
        faultReportCaption, figuresCaption;
    bool faultWasArmed = false;
};

/** The panel's own window, "Simulated KTR-Q4", shown beside the updater's
    window (arrangeUpdaterAndPanel). It ignores requests to close: it lives as
    long as the program. */
class SimulatorPanelWindow : public juce::DocumentWindow
{
public:
    static constexpr const char* title = "Simulated KTR-Q4";

    SimulatorPanelWindow (SimulatedHidBus& bus, int deviceId);

    void closeButtonPressed() override {}

    SimulatorPanelContent& content() { return *static_cast<SimulatorPanelContent*> (getContentComponent()); }
};

/** Puts the panel's window beside the updater's, both whole on the screen the updater is centred
    on (placePanelBesideUpdater), and returns the updater's top left: the simulated program's
    arrangement of its two windows. updater: where the updater would be, centred. */
juce::Point<int> arrangeUpdaterAndPanel (juce::Rectangle<int> updater, juce::Component& panel);
