// The simulated mixer's panel without a display: its controls act on the
// simulated bus, and its figures tell what the mixer received. The update is
// played by hand-written reports, so that the figures are checked against
// bytes this test chose, not against what the program's own report builders
// make.

#include "app/sim/SimulatorPanel.h"
#include "update/Crc16.h"

#include <gtest/gtest.h>

namespace
{
// Bus notifications are dropped, because these tests read the mixer through the bus and the panel
// only.
struct QuietEvents final : HidBusBackend::Events
{
    void deviceArrived (std::int32_t) override {}
    void deviceRemoved (std::int32_t) override {}
    void inputAvailable (std::int32_t) override {}
};

using Report = SimulatedMixer::Report;

class SimulatorPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mixer is plugged in before the bus starts, with firmware version 100, which the
        // panel shows as "1.00" on device 1.
        mixer = bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
        ASSERT_TRUE (bus.initialize());
        ASSERT_TRUE (bus.start (events));
        panel = std::make_unique<SimulatorPanelContent> (bus, mixer);

        // Fixed byte patterns make the checksums in header() repeatable: for example section1[2] =
        // 2 × 7 + 3 = 17 and section2[3] = 0xA0 ^ 3 = 0xA3.
        for (std::size_t i = 0; i < section1.size(); ++i)
            section1[i] = std::uint8_t (i * 7 + 3);

        for (std::size_t i = 0; i < section2.size(); ++i)
            section2[i] = std::uint8_t (0xA0 ^ i);
    }

    void TearDown() override
    {
        panel.reset();
        bus.stop();
        bus.finalize();
    }

    /** 0xF0, 0x00; version 2.05 (205 × 16 = 0x0CD0, big-endian); from byte 4 six bytes a
        section: section 1 sent, 100 bytes; section 2 sent, 62 bytes; sections 3 to 10 not sent
        and empty. */
    Report header() const
    {
        Report r{};
        r[0] = 0xF0;
        r[2] = 0x0C;
        r[3] = 0xD0;
        // The checksums are computed over the same arrays that sendWholeUpdate sends, so a section
        // comes out right only if every byte arrives unchanged.
        const std::uint16_t c1 = crc16 (section1.data(), section1.size());
        const std::uint16_t c2 = crc16 (section2.data(), section2.size());
        // Each descriptor holds the section number with 0x80 set, its length (100 or 62), two zero
        // bytes, and then the checksum, low byte first.
        const std::uint8_t descriptors[] = {0x81, 100, 0, 0, std::uint8_t (c1), std::uint8_t (c1 >> 8),
                                            0x82, 62,  0, 0, std::uint8_t (c2), std::uint8_t (c2 >> 8)};
        std::copy (std::begin (descriptors), std::end (descriptors), r.begin() + 4);

        // Sections 3 to 10 carry only their number, without 0x80, at byte 4 + (n − 1) × 6. Section
        // 3 lands at byte 16 and section 10 at byte 58.
        for (int n = 3; n <= 10; ++n)
            r[std::size_t (4 + (n - 1) * 6)] = std::uint8_t (n);

        return r;
    }

    static Report start (int section)
    {
        Report r{};
        r[0] = 0xF1;
        r[1] = std::uint8_t (section);
        return r;
    }

    /** 0xF3, the section number, 62 bytes from `from` (0xFF past the end). */
    static Report data (int section, const std::uint8_t* from, std::size_t count)
    {
        Report r{};
        // Bytes past count stay 0xFF. The 38-byte tail of section 1 leaves 24 bytes of padding.
        r.fill (0xFF);
        r[0] = 0xF3;
        r[1] = std::uint8_t (section);
        std::copy (from, from + count, r.begin() + 2);
        return r;
    }

    void send (const Report& r)
    {
        ASSERT_TRUE (bus.write (bus.deviceNumber (mixer), r.data()));
        // Waiting for the bus to go idle means the mixer has handled the report before the next
        // assertion.
        ASSERT_TRUE (bus.waitUntilIdle());
    }

    void sendWholeUpdate()
    {
        // That makes six reports, with section 1 split 62 + 38 and section 2 sent as one report of
        // 62, which matches the lengths the header declares.
        send (header());
        send (start (1));
        send (data (1, section1.data(), 62));
        send (data (1, section1.data() + 62, 38));
        send (start (2));
        send (data (2, section2.data(), 62));
    }

    // Label index 0 is section 1.
    juce::String sectionText (int index) const { return panel->sectionLabels[std::size_t (index)].getText(); }

    SimulatedHidBus bus;
    QuietEvents events;
    int mixer = -1;
    std::unique_ptr<SimulatorPanelContent> panel;
    std::array<std::uint8_t, 100> section1{};
    std::array<std::uint8_t, 62> section2{};
};

TEST_F (SimulatorPanelTest, ThePlugButtonUnplugsAndPlugsInAgainUnderANewNumber)
{
    EXPECT_EQ (panel->plugButton.getButtonText(), "Unplug");
    EXPECT_EQ (panel->connectionState.getText(), "device 1");

    panel->plugButton.triggerClick();
    // Running the loop briefly lets anything the click posted be handled before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (bus.deviceNumber (mixer), -1);
    EXPECT_EQ (panel->plugButton.getButtonText(), "Plug in");
    EXPECT_EQ (panel->connectionState.getText(), "unplugged");

    panel->plugButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Device numbers are not reused, so the replugged mixer becomes 2 and not 1.
    EXPECT_EQ (bus.deviceNumber (mixer), 2);
    EXPECT_EQ (panel->connectionState.getText(), "device 2");
}

TEST_F (SimulatorPanelTest, VersionAndAnswerTimeGoToTheMixer)
{
    EXPECT_EQ (panel->versionSlider.getTextFromValue (panel->versionSlider.getValue()), "1.00");

    // The text goes through the slider's own parser, so "2.07" reaches the mixer as 207.
    panel->versionSlider.setValue (panel->versionSlider.getValueFromText ("2.07"), juce::sendNotificationSync);
    EXPECT_EQ (bus.summary (mixer).firmwareVersion, 207);
    // The hundredths always keep two digits, so 7 reads as "0.07".
    EXPECT_EQ (panel->versionSlider.getTextFromValue (7.0), "0.07");

    // Each pair maps a combo item id to the turnaround it must set: items 1 to 4 give 0, 125, 1000
    // and 10000 microseconds.
    const std::pair<int, int> answerTimes[] = {{2, 125}, {4, 10000}, {1, 0}, {3, 1000}};

    for (const auto& [item, microseconds] : answerTimes)
    {
        panel->answerTimeBox.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (bus.getTurnaround(), std::chrono::microseconds (microseconds)) << "item " << item;
    }
}

TEST_F (SimulatorPanelTest, FiguresFollowTheUpdateSectionBySection)
{
    panel->refresh();
    EXPECT_EQ (panel->reportsLabel.getText(), "Reports received: 0");
    EXPECT_EQ (panel->bootLabel.getText(), "Starts with: Ver. 1.00");

    send (header());
    send (start (1));
    send (data (1, section1.data(), 62));
    panel->refresh();
    // The three reports are the header, start (1) and the first data report.
    EXPECT_EQ (panel->reportsLabel.getText(), "Reports received: 3 (this update: 3)");
    // Section 1 holds 62 of its 100 bytes, section 2 is declared but not yet started, and section
    // 3 onward are not sent.
    EXPECT_TRUE (sectionText (0).contains ("62 / 100")) << sectionText (0);
    EXPECT_TRUE (sectionText (0).endsWith ("receiving")) << sectionText (0);
    EXPECT_TRUE (sectionText (1).contains ("0 / 62")) << sectionText (1);
    EXPECT_TRUE (sectionText (1).endsWith ("waiting")) << sectionText (1);
    EXPECT_TRUE (sectionText (2).endsWith ("not sent")) << sectionText (2);

    send (data (1, section1.data() + 62, 38));
    send (start (2));
    send (data (2, section2.data(), 62));
    panel->refresh();
    EXPECT_TRUE (sectionText (0).contains ("100 / 100")) << sectionText (0);
    EXPECT_TRUE (sectionText (0).endsWith ("checksum right")) << sectionText (0);
    EXPECT_TRUE (sectionText (1).endsWith ("checksum right")) << sectionText (1);
    // With both sections complete and their checksums right, the boot choice becomes 2.05, taken
    // from the header.
    EXPECT_EQ (panel->bootLabel.getText(), "Starts with: Ver. 2.05 (the new firmware)");

    // Power-cycled with the panel, it starts with the new firmware.
    panel->plugButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    panel->plugButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Unplugging and plugging in again acts as the power cycle, and 205 is the header's 0x0CD0 /
    // 16.
    EXPECT_EQ (bus.firmwareVersion (SimulatedHidBus::mixerTypeCode), 205);
}

TEST_F (SimulatorPanelTest, ASectionThatArrivesWrongIsShownAndTheOldFirmwareStays)
{
    send (header());
    send (start (1));
    send (data (1, section1.data(), 62));

    auto wrong = section1;
    // Index 70 lies in the second data report, which covers bytes 62 to 99, so only the tail
    // arrives altered and its checksum fails.
    wrong[70] ^= 0x01;
    send (data (1, wrong.data() + 62, 38));
    panel->refresh();

    EXPECT_TRUE (sectionText (0).endsWith ("checksum wrong")) << sectionText (0);
    EXPECT_EQ (panel->bootLabel.getText(), "Starts with: Ver. 1.00");
}

// A fault chosen on the panel waits for the next update's header and then
// strikes at the report it names, counted from that header.
TEST_F (SimulatorPanelTest, TheFaultStrikesAtReportNOfTheNextUpdate)
{
    // Reports before the update do not count.
    send (start (1));
    send (start (1));

    // Counting from the header as report 0 gives start (1) = 1, the first data report = 2 and the
    // second data report = 3.
    panel->faultReportSlider.setValue (3.0, juce::sendNotificationSync);
    panel->faultBox.setSelectedId (SimulatorPanelContent::faultUnplug, juce::sendNotificationSync);
    EXPECT_TRUE (bus.summary (mixer).faultArmed);
    EXPECT_EQ (panel->faultState.getText(), "armed");

    send (header());
    send (start (1));
    send (data (1, section1.data(), 62));
    // The mixer is still on the bus after report 2.
    EXPECT_NE (bus.deviceNumber (mixer), -1);
    send (data (1, section1.data() + 62, 38)); // report 3 of the update
    EXPECT_EQ (bus.deviceNumber (mixer), -1);

    panel->refresh();
    EXPECT_EQ (panel->faultState.getText(), "placed in this update");
    // The fault fires once: the box returns to no fault and the mixer is no longer armed.
    EXPECT_EQ (panel->faultBox.getSelectedId(), int (SimulatorPanelContent::faultNone));
    EXPECT_FALSE (bus.summary (mixer).faultArmed);
}

TEST_F (SimulatorPanelTest, ChoosingNoFaultDisarmsIt)
{
    panel->faultBox.setSelectedId (SimulatorPanelContent::faultNoAnswer, juce::sendNotificationSync);
    EXPECT_TRUE (bus.summary (mixer).faultArmed);
    panel->faultBox.setSelectedId (SimulatorPanelContent::faultNone, juce::sendNotificationSync);
    EXPECT_FALSE (bus.summary (mixer).faultArmed);

    sendWholeUpdate();
    // With the fault cleared, all six reports land and the image is complete.
    EXPECT_TRUE (bus.summary (mixer).imageComplete);
}

TEST_F (SimulatorPanelTest, AWrongAnswerCodeReplacesTheMixersAnswer)
{
    // Report 0 is the header itself, so the wrong code replaces the header's own answer.
    panel->faultReportSlider.setValue (0.0, juce::sendNotificationSync);
    panel->faultBox.setSelectedId (SimulatorPanelContent::faultWrongCode, juce::sendNotificationSync);

    send (header());

    std::uint8_t answer[64]{};
    ASSERT_EQ (bus.readInput (bus.deviceNumber (mixer), answer, 64), 64);
    EXPECT_EQ (answer[0], 0x00); // not 0xF8, the header's answer
}
} // namespace
