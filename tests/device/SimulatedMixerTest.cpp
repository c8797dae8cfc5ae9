// The simulated mixer: its answers to a whole update, its checks of each
// section against the header, and the faults the bus injects by report index.

#include "DeviceTestSupport.h"

#include "device/HidBus.h"
#include "device/bus/sim/SimulatedHidBus.h"
#include "device/bus/sim/SimulatedMixer.h"
#include "support/PackageFixtures.h"
#include "update/Crc16.h"

#include <gtest/gtest.h>

namespace
{
using Report = SimulatedMixer::Report;

/** The reports of an update of the given sections, made here from the report layout so that the
    mixer is tested on its own. */
struct UpdateScript
{
    // Byte 0 marks the header, bytes 2–3 hold the version, and each section has a 6-byte entry
    // from byte 4 on.
    Report header{};
    std::vector<std::vector<Report>> sectionReports; // per section: start, then data chunks

    UpdateScript (int version, const PackageSectionSources& sections)
    {
        header[0] = 0xF0;
        // The version is stored times 16, high byte first: 110 × 16 = 1760 = 0x06E0 gives
        // header[2] = 0x06 and header[3] = 0xE0.
        header[2] = static_cast<std::uint8_t> ((version * 16) >> 8);
        header[3] = static_cast<std::uint8_t> ((version * 16) & 0xff);

        for (std::size_t k = 0; k < sections.size(); ++k)
        {
            const auto& data = sections[k].data;
            const auto size = static_cast<std::uint32_t> (data.getSize());
            const auto crc = crc16 (data.getData(), data.getSize());
            // The entry of section k starts at byte 4 + 6k, so section 0 uses bytes 4–9 and
            // section 9 uses bytes 58–63.
            auto* d = header.data() + 4 + 6 * k;
            const bool send = sections[k].mark == 'Y';
            // The section number counts from 1, and its top bit is set when the section is sent,
            // so sent section 3 gives 0x83. Size is three bytes low first and the CRC two bytes
            // low first, both over the whole data.
            d[0] = static_cast<std::uint8_t> ((k + 1) | (send ? 0x80u : 0u));
            d[1] = static_cast<std::uint8_t> (size);
            d[2] = static_cast<std::uint8_t> (size >> 8);
            d[3] = static_cast<std::uint8_t> (size >> 16);
            d[4] = static_cast<std::uint8_t> (crc);
            d[5] = static_cast<std::uint8_t> (crc >> 8);

            std::vector<Report> reports;

            // An unsent section still gets an entry, an empty one, so sectionReports[k] always
            // belongs to section k + 1.
            if (send)
            {
                Report start{};
                start[0] = 0xF1;
                start[1] = static_cast<std::uint8_t> (k + 1);
                reports.push_back (start);

                // Each data report carries at most 62 bytes after its two-byte prefix; the rest of
                // the last one stays 0xff from fill. For example, 100 bytes give chunks of 62 and
                // 38, and the second ends in padding. Size 0 gives the start report alone.
                for (std::uint32_t offset = 0; offset < size; offset += 62)
                {
                    Report chunk{};
                    chunk.fill (0xff);
                    chunk[0] = 0xF3;
                    chunk[1] = static_cast<std::uint8_t> (k + 1);
                    const auto n = std::min<std::uint32_t> (62, size - offset);
                    std::memcpy (chunk.data() + 2, static_cast<const std::uint8_t*> (data.getData()) + offset,
                                 n);
                    reports.push_back (chunk);
                }
            }

            sectionReports.push_back (reports);
        }
    }
};

Report statusReport()
{
    Report r{};
    r[0] = 0xF2;
    return r;
}

// Copies the block into a vector so that it compares directly with a section's received bytes.
std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const std::uint8_t*> (block.getData());
    return {p, p + block.getSize()};
}

TEST (SimulatedMixer, AnswersAWholeUpdateAndKeepsTheImage)
{
    const auto sections = makeSections (awkwardSizes, awkwardMarks);
    const UpdateScript script (110, sections);
    SimulatedMixer mixer;

    auto a = mixer.handleReport (script.header.data());
    ASSERT_TRUE (a.given);
    EXPECT_EQ (a.bytes[0], 0xF8);
    EXPECT_EQ (mixer.announcedVersion(), 110);

    int lastPercent = 0;

    for (std::size_t k = 0; k < script.sectionReports.size(); ++k)
    {
        const auto& reports = script.sectionReports[k];

        for (std::size_t j = 0; j < reports.size(); ++j)
        {
            a = mixer.handleReport (reports[j].data());
            ASSERT_TRUE (a.given);
            // A report counts as last only if it is the final data chunk; a start report is never
            // last, even the only report of an empty section, and expects the same answer as
            // earlier chunks.
            const bool last = j + 1 == reports.size() && j > 0;
            EXPECT_EQ (a.bytes[0], last ? 0xFB : 0xF9) << "section " << k + 1 << " report " << j;

            // Only data-chunk answers carry the progress byte. lastPercent is never reset between
            // sections, so progress must not fall across the whole image, and it must end at 100.
            if (j > 0)
            {
                EXPECT_GE (a.bytes[1], lastPercent);
                lastPercent = a.bytes[1];
            }
        }
    }

    EXPECT_EQ (lastPercent, 100);
    EXPECT_TRUE (mixer.imageComplete());

    for (int k = 0; k < SimulatedMixer::sectionCount; ++k)
    {
        const auto& s = mixer.section (k);
        EXPECT_EQ (s.announced, sections[std::size_t (k)].mark == 'Y');

        if (s.announced)
            EXPECT_EQ (s.received, bytesOf (sections[std::size_t (k)].data)) << "section " << k + 1;
        else
            EXPECT_TRUE (s.received.empty());
    }

    // After the image is whole, repeated status reports step the second byte 25, 50, 75, 100, and
    // then the code changes, in that order.
    const std::vector<std::pair<int, int>> expectedStatus{
        {0xF7, 25}, {0xF7, 50}, {0xF7, 75}, {0xF7, 100}, {0xFC, 100}};
    std::vector<std::pair<int, int>> status;

    for (int i = 0; i < 5; ++i)
    {
        a = mixer.handleReport (statusReport().data());
        status.emplace_back (a.bytes[0], a.bytes[1]);
    }

    EXPECT_EQ (status, expectedStatus);
}

TEST (SimulatedMixer, ChecksEachSectionAgainstTheHeader)
{
    // Only section 1 is sent, with 100 bytes: chunk 0 has 62 bytes and chunk 1 has 38.
    const auto sections = makeSections ({100, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "YNNNNNNNNN");

    struct Case
    {
        const char* what;
        int chunk;  // which data chunk to spoil
        int offset; // byte offset in the report
    };

    // Offset 10 is in chunk 0's data. Offset 2 is the first data byte of chunk 1. Offset 63 lies
    // past chunk 1's data (bytes 2–39), in its padding, so the padding is checked too.
    for (const auto& c : {Case{"a data byte", 0, 10}, Case{"a data byte of the last chunk", 1, 2},
                          Case{"the padding of the last chunk", 1, 63}})
    {
        // A fresh script and mixer for each case, so one spoiled byte never carries over into the
        // next case.
        UpdateScript script (110, sections);
        // Index 0 is the start report, so data chunk c.chunk is at 1 + c.chunk.
        auto& chunk = script.sectionReports[0][std::size_t (1 + c.chunk)];
        chunk[std::size_t (c.offset)] ^= 0x5a;
        SimulatedMixer mixer;
        mixer.handleReport (script.header.data());
        mixer.handleReport (script.sectionReports[0][0].data());
        mixer.handleReport (script.sectionReports[0][1].data());
        // Only the answer to the last chunk is checked: whichever chunk was spoiled, that answer
        // must carry the error.
        const auto a = mixer.handleReport (script.sectionReports[0][2].data());

        EXPECT_EQ (a.bytes[0], SimulatedMixer::error) << c.what;
        EXPECT_TRUE (mixer.section (0).failed) << c.what;
        EXPECT_FALSE (mixer.imageComplete()) << c.what;
    }
}

TEST (SimulatedMixer, RefusesReportsOutOfTurn)
{
    // Section 2 has 70 bytes, but its mark is 'N', so the header lists it as not sent.
    const auto sections = makeSections ({100, 70, 0, 0, 0, 0, 0, 0, 0, 0}, "YNNNNNNNNN");
    const UpdateScript script (110, sections);
    SimulatedMixer mixer;

    // Before the header, a section start is refused and data is an error.
    EXPECT_EQ (mixer.handleReport (script.sectionReports[0][0].data()).bytes[0], SimulatedMixer::refused);
    EXPECT_EQ (mixer.handleReport (script.sectionReports[0][1].data()).bytes[0], SimulatedMixer::error);

    mixer.handleReport (script.header.data());

    Report startOfUnsent{};
    startOfUnsent[0] = 0xF1;
    startOfUnsent[1] = 2;
    // The start of section 2 is refused because the header marks it unsent.
    EXPECT_EQ (mixer.handleReport (startOfUnsent.data()).bytes[0], SimulatedMixer::refused);

    Report unknown{};
    unknown[0] = 0x42;
    // An unknown report gets no answer at all, which is unlike a refusal; it also must not
    // complete the image.
    EXPECT_FALSE (mixer.handleReport (unknown.data()).given);
    EXPECT_FALSE (mixer.imageComplete());
}

TEST (SimulatedMixer, EmptySectionIsWholeAtItsStart)
{
    // Section 1 is empty and sent; section 10 has 5 bytes and is sent, so it has a start report
    // and one chunk.
    const auto sections = makeSections ({0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, "YNNNNNNNNY");
    const UpdateScript script (1, sections);
    SimulatedMixer mixer;
    mixer.handleReport (script.header.data());

    ASSERT_EQ (script.sectionReports[0].size(), 1u);
    EXPECT_EQ (mixer.handleReport (script.sectionReports[0][0].data()).bytes[0], 0xF9);
    EXPECT_TRUE (mixer.section (0).complete);
    // Section 10 is still outstanding, so the image is not yet whole.
    EXPECT_FALSE (mixer.imageComplete());

    // With this code set, the answer to section 10's last chunk is expected to be 0xFE.
    mixer.setLastChunkCode (SimulatedMixer::sectionTakenAlt);
    mixer.handleReport (script.sectionReports[9][0].data());
    EXPECT_EQ (mixer.handleReport (script.sectionReports[9][1].data()).bytes[0], 0xFE);
    EXPECT_TRUE (mixer.imageComplete());
}

// The bus side: answers come from the bus thread after the turnaround; faults by report index.
class SimulatedBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts with one mixer plugged in and the bus running with counting events;
        // mixer is the handle for bus.mixer and deviceNumber, and its device number can change on
        // a replug.
        mixer = bus.plugIn (14, 105);
        ASSERT_TRUE (bus.start (events));
    }

    struct CountingEvents : HidBusBackend::Events
    {
        // Atomic because the bus thread calls these while the test thread reads them.
        std::atomic<int> arrived{0}, removed{0}, inputs{0};
        void deviceArrived (std::int32_t) override { ++arrived; }
        void deviceRemoved (std::int32_t) override { ++removed; }
        void inputAvailable (std::int32_t) override { ++inputs; }
    };

    /** Writes a status report and returns the answer's code, or -1 when none came. */
    int exchange()
    {
        const auto report = statusReport();
        const auto number = bus.deviceNumber (mixer);

        if (!bus.write (number, report.data()))
            return -2;

        // The answer comes from the bus thread, so the read waits until the bus is idle; otherwise
        // it could find nothing yet.
        bus.waitUntilIdle();
        std::uint8_t answer[64]{};
        return bus.readInput (number, answer, 64) > 0 ? answer[0] : -1;
    }

    SimulatedHidBus bus;
    CountingEvents events;
    int mixer = -1;
};

TEST_F (SimulatedBusTest, FaultsHitTheAddressedReport)
{
    // Faults are keyed by the mixer's report index, counted from 0: report 1 is swallowed, report
    // 2 has its code replaced, and report 4 unplugs the mixer.
    bus.addFault (mixer, {1, SimulatedHidBus::FaultKind::noAnswer, 0, {}});
    bus.addFault (mixer, {2, SimulatedHidBus::FaultKind::answerCode, 0xF5, {}});
    bus.addFault (mixer, {4, SimulatedHidBus::FaultKind::unplug, 0, {}});

    EXPECT_EQ (exchange(), 0xF7); // report 0
    EXPECT_EQ (exchange(), -1);   // 1: swallowed
    EXPECT_EQ (exchange(), 0xF5); // 2: handled, code replaced
    EXPECT_EQ (exchange(), 0xF7); // 3: the swallowed report 1 was not handled, so this is the 3rd status
    // Only status reports were sent, so no header has reached the mixer.
    EXPECT_EQ (bus.mixer (mixer).headerReceived(), false);
    EXPECT_EQ (exchange(), -1); // 4: unplugged as it arrives

    EXPECT_EQ (bus.deviceNumber (mixer), -1);
    // Five reports are counted, including the swallowed one and the one that unplugged the mixer.
    EXPECT_EQ (bus.reportCount (mixer), 5u);
    EXPECT_EQ (events.removed.load(), 1);
    // Three answers came, to reports 0, 2 and 3.
    EXPECT_EQ (events.inputs.load(), 3);
    EXPECT_EQ (exchange(), -2); // nothing to write to
}

TEST_F (SimulatedBusTest, UnplugAndReplugGivesANewNumberAfterTheDelay)
{
    const auto before = bus.deviceNumber (mixer);
    // The fault hits the first report and replugs the mixer 20 ms after the unplug.
    bus.addFault (mixer, {0, SimulatedHidBus::FaultKind::unplugAndReplug, 0, std::chrono::milliseconds (20)});

    EXPECT_EQ (exchange(), -1);
    ASSERT_TRUE (bus.waitUntilIdle());

    EXPECT_EQ (events.removed.load(), 1);
    EXPECT_EQ (events.arrived.load(), 1);
    // A higher number shows the replugged mixer is a new device to the bus and not the old one
    // back.
    EXPECT_GT (bus.deviceNumber (mixer), before);
    EXPECT_EQ (exchange(), 0xF7);
}

TEST_F (SimulatedBusTest, TurnaroundDelaysTheAnswer)
{
    bus.setTurnaround (std::chrono::milliseconds (30));
    const auto report = statusReport();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (bus.write (bus.deviceNumber (mixer), report.data()));

    // Read straight after the write, inside the 30 ms turnaround, so no answer can be there yet.
    EXPECT_EQ (bus.pendingInputCount (mixer), 0);
    ASSERT_TRUE (bus.waitUntilIdle());
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (30));
    EXPECT_EQ (bus.pendingInputCount (mixer), 1);
}

TEST_F (SimulatedBusTest, NothingIsReportedAfterStop)
{
    const auto report = statusReport();
    bus.setTurnaround (std::chrono::milliseconds (20));
    ASSERT_TRUE (bus.write (bus.deviceNumber (mixer), report.data()));
    bus.stop();
    // The sleep runs past the 20 ms turnaround, so an answer delivered despite stop would have
    // arrived by now.
    std::this_thread::sleep_for (std::chrono::milliseconds (40));

    EXPECT_EQ (events.inputs.load(), 0);
    EXPECT_FALSE (bus.write (bus.deviceNumber (mixer), report.data()));
}
} // namespace
