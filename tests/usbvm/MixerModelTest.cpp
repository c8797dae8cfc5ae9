// The mixer's answers and its judgement of the host, report by report,
// without a device.

#include "MixerModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace usbvm;
using namespace usbvm::test;
namespace two = usbvm::test::twoSections;

std::string answerText (const std::optional<Report>& answer)
{
    // Unanswered reports become "(none)", so they compare as text like answered ones.
    return answer ? toHex (*answer) : "(none)";
}

// A report with one byte changed.
std::string withByte (const std::string& text, std::size_t index, std::uint8_t value)
{
    // The index counts from byte 0 of the report: 1 is the section number, 63 the last payload
    // byte.
    auto bytes = report (text);
    bytes[index] = value;
    return toHex (bytes);
}

TEST (MixerModel, TwoSectionUpdateIsAnsweredAndJudgedWhole)
{
    MixerModel mixer;

    // Each answer of the full two-section exchange is checked in turn, then the verdict as a
    // whole.
    for (const auto& [sent, expected] : two::exchange)
        EXPECT_EQ (answerText (mixer.receive (report (sent))), line (expected)) << "for " << sent;

    EXPECT_EQ (mixer.verdict(), "reports=9\n"
                                "sessions=1\n"
                                "header=yes\n"
                                "version=110\n"
                                "marked=1,2\n"
                                "sections_ok=1,2\n"
                                "completed=yes\n"
                                "faults=0\n");
}

TEST (MixerModel, LastChunkCodeCanBeFe)
{
    MixerModel mixer (0xFE);
    std::vector<int> codes;

    // value_or turns a missing answer into 0, so an unanswered report would show in the sequence
    // as 0.
    for (const auto& exchanged : two::exchange)
        codes.push_back (mixer.receive (report (exchanged.first)).value_or (Report{})[0]);

    // Both places where a section's last data report is answered carry 0xFE; every other answer is
    // unchanged from the default.
    EXPECT_EQ (codes, (std::vector<int>{0xF8, 0xF9, 0xF9, 0xFE, 0xF9, 0xFE, 0xF7, 0xF7, 0xFC}));
}

// What the host gets wrong, each with the fault it must leave in the
// verdict, the answer the faulty report still gets and the sections judged whole.
struct FaultCase
{
    const char* name;
    std::vector<std::string> sent;
    // Only part of the first fault's text; the test checks that the fault contains it.
    std::string faultText;
    std::string answerToLast; // answer to the last report sent
    // The expected sections_ok value, comma-separated and empty when no section arrived whole.
    std::string sectionsOk;
};

class MixerModelFaults : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P (MixerModelFaults, AreNotedAndStillAnswered)
{
    const auto& c = GetParam();
    MixerModel mixer;
    std::optional<Report> last;

    for (const auto& sent : c.sent)
        last = mixer.receive (report (sent));

    // Exactly one fault is required, so each case also shows that its mistake brings no follow-on
    // faults.
    ASSERT_EQ (mixer.faults().size(), 1u) << mixer.verdict();
    EXPECT_NE (mixer.faults()[0].find (c.faultText), std::string::npos) << mixer.faults()[0];
    // An empty answerToLast stands for no answer at all.
    EXPECT_EQ (answerText (last), c.answerToLast.empty() ? "(none)" : line (c.answerToLast));

    const std::string verdict = mixer.verdict();
    // The faults=1 line must be followed directly by the fault line.
    EXPECT_NE (verdict.find ("\nfaults=1\nfault=report "), std::string::npos) << verdict;
    EXPECT_NE (verdict.find ("\nsections_ok=" + c.sectionsOk + "\n"), std::string::npos) << verdict;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    HostMistakes, MixerModelFaults,
    ::testing::Values (
        // Section 2's CRC in the header is 0x17af: its data no longer matches.
        FaultCase{"CrcInHeaderWrong",
                  {withByte (two::header, 14, 0xAF), two::start1, two::data1a, two::data1b, two::start2, two::data2},
                  "section 2 data has CRC-16 0x17ae, the header says 0x17af", "fb 64", "1"},
        // One data byte of section 1 changed in transit.
        FaultCase{"DataByteChanged",
                  {two::header, two::start1, withByte (two::data1a, 10, 0x00), two::data1b},
                  "section 1 data has CRC-16", "fb 3d", ""},
        // The last chunk of section 1 pads with a 0x00 where 0xff belongs.
        FaultCase{"PaddingNotFf",
                  {two::header, two::start1, two::data1a, withByte (two::data1b, 63, 0x00), two::start2, two::data2},
                  "section 1 data report 2: padding byte at section offset 123 is 0x00, not 0xff", "fb 64", "2"},
        FaultCase{"SectionLeftOut",
                  {two::header, two::start1, two::data1a, two::data1b, two::status},
                  "marked section 2 was not sent before the status phase", "f7 28", "1"},
        FaultCase{"SectionCutShort",
                  {two::header, two::start1, two::data1a, two::start2},
                  "section 1 got 1 of 2 data reports before the start of section 2", "f9 26", ""},
        FaultCase{"DataForAnotherSection",
                  {two::header, two::start1, withByte (two::data1a, 1, 0x02)},
                  "data for section 2 while section 1 is receiving data", "f9 00", ""},
        FaultCase{"DataAfterTheLastChunk",
                  {two::header, two::start1, two::data1a, two::data1b, two::data1b},
                  "data for section 1 while no section is receiving data", "f9 3d", "1"},
        FaultCase{"StartOfUnmarkedSection",
                  {two::header, two::start1, two::data1a, two::data1b, two::start2, two::data2, "f1 03"},
                  "start of section 3, which the header does not mark", "f9 64", "1,2"},
        FaultCase{"DescriptorOutOfPlace",
                  {withByte (two::header, 16, 0x84)},
                  "header descriptor 3 names section 4", "f8 00", ""},
        FaultCase{"HeaderByteOneSet",
                  {withByte (two::header, 1, 0x01)},
                  "header byte 1 is 0x01, not 0x00", "f8 00", ""},
        FaultCase{"StatusBeforeHeader",
                  {two::status},
                  "status report before any header", "f7 28", ""},
        FaultCase{"StatusWithPayload",
                  {two::header, two::start1, two::data1a, two::data1b, two::start2, two::data2, "f2 00 01"},
                  "status report has non-zero bytes", "f7 28", "1,2"},
        FaultCase{"UnknownCommandGoesUnanswered",
                  {two::header, "f5 01"},
                  "unknown command 0xf5", "", ""}),
    [] (const auto& p) { return std::string (p.param.name); });
// clang-format on

TEST (MixerModel, ReportOfAnotherLengthGoesUnanswered)
{
    MixerModel mixer;
    mixer.receive (report (two::header));
    const auto shortStart = hexBytes ("f1 01" + std::string (122, '0')); // 63 bytes

    // The 63-byte buffer is passed with its own size, so the length check rejects it and no answer
    // comes.
    EXPECT_FALSE (mixer.receive (shortStart.data(), shortStart.size()).has_value());
    ASSERT_EQ (mixer.faults().size(), 1u);
    // Numbered 2 because the header was report 1.
    EXPECT_EQ (mixer.faults()[0], "report 2: report of 63 bytes, not 64");
}

TEST (MixerModel, EmptyMarkedSectionIsWholeAtItsStart)
{
    MixerModel mixer;
    // Section 1 marked with no data (CRC-16 of nothing is 0), section 2 marked, 1 byte 0x31 (CRC 0x2672).
    const std::string header = "f0 00 0010 81 000000 0000 82 010000 7226 03 000000 0000 04 000000 0000"
                               " 05 000000 0000 06 000000 0000 07 000000 0000 08 000000 0000"
                               " 09 000000 0000 0a 000000 0000";

    // The header's version field 0x0010 gives version 1 in the verdict.
    EXPECT_EQ (answerText (mixer.receive (report (header))), line ("f8 00"));
    // Section 1 has size 0, so its start alone judges it whole; 0% because the one marked byte has
    // not arrived.
    EXPECT_EQ (answerText (mixer.receive (report ("f1 01"))), line ("f9 00"));
    EXPECT_EQ (answerText (mixer.receive (report ("f1 02"))), line ("f9 00"));
    // 122 'f's are 61 padding bytes after the data byte 0x31, filling the 62-byte chunk; all
    // marked bytes are in, so 100 (0x64).
    EXPECT_EQ (answerText (mixer.receive (report ("f3 02 31" + std::string (122, 'f')))), line ("fb 64"));
    // One status report is enough for the transfer to be judged; completion is not checked here.
    mixer.receive (report ("f2"));

    EXPECT_TRUE (mixer.faults().empty()) << mixer.verdict();
    EXPECT_EQ (mixer.sectionsOk(), (std::vector<int>{1, 2}));
    EXPECT_NE (mixer.verdict().find ("version=1\n"), std::string::npos);
}

// The host skips a section whose start got another answer than 0xf9, and
// leaves for the status phase after any other failure: no fault of the host.
TEST (MixerModel, WithheldAnswerExcusesWhatTheHostDoesNext)
{
    MixerModel skipped;
    skipped.receive (report (two::header));
    skipped.receive (report (two::start1));
    // Section 1 is declined and closed, as no data reached it, and the session is interrupted.
    skipped.lastAnswerWithheld();

    for (const auto& sent : {two::start2, two::data2, two::status})
        skipped.receive (report (sent));

    // After the interruption neither the start of section 2 nor the status report is a fault, and
    // section 2 still arrives whole.
    EXPECT_TRUE (skipped.faults().empty()) << skipped.verdict();
    EXPECT_EQ (skipped.sectionsOk(), (std::vector<int>{2}));

    MixerModel stopped;
    stopped.receive (report (two::header));
    stopped.receive (report (two::start1));
    stopped.receive (report (two::data1a));
    // Section 1 stays open with one of two chunks, but the interruption spares it the status-phase
    // checks.
    stopped.lastAnswerWithheld();
    stopped.receive (report (two::status));

    EXPECT_TRUE (stopped.faults().empty()) << stopped.verdict();

    // Without the withheld answer the same reports are a fault.
    MixerModel unexcused;

    for (const auto& sent : {two::header, two::start1, two::data1a, two::status})
        unexcused.receive (report (sent));

    // Both faults name report 4, the status report at which the transfer is judged.
    EXPECT_EQ (unexcused.faults(), (std::vector<std::string>{
                                       "report 4: section 1 got 1 of 2 data reports before the status phase",
                                       "report 4: marked section 2 was not sent before the status phase",
                                   }));
}

TEST (MixerModel, RestartServesAFreshSessionAndKeepsTheCounts)
{
    MixerModel mixer;

    // The padded byte 63 of data1b is 0x00, which gives the one fault that survives the restart.
    for (const auto& sent : {two::header, two::start1, two::data1a, withByte (two::data1b, 63, 0x00)})
        mixer.receive (report (sent));

    mixer.restart();
    EXPECT_FALSE (mixer.headerSeen());

    for (const auto& [sent, expected] : two::exchange)
        EXPECT_EQ (answerText (mixer.receive (report (sent))), line (expected)) << "for " << sent;

    // Four reports before the restart and nine after: the count is kept.
    EXPECT_EQ (mixer.reports(), 13u);
    EXPECT_EQ (mixer.faults().size(), 1u); // the padding before the restart
    EXPECT_TRUE (mixer.completed());
    EXPECT_EQ (mixer.sectionsOk(), (std::vector<int>{1, 2}));
    // Each header starts a session, so the two headers give two.
    EXPECT_NE (mixer.verdict().find ("sessions=2\n"), std::string::npos);
}

TEST (MixerModel, NewHeaderBeforeTheStatusPhaseIsAFault)
{
    MixerModel mixer;

    for (const auto& sent : {two::header, two::start1, two::header})
        mixer.receive (report (sent));

    // Section 1 was opened with no data and leaves with the old session, so it is not also
    // reported as cut short.
    ASSERT_EQ (mixer.faults().size(), 1u);
    EXPECT_NE (mixer.faults()[0].find ("report 3: header again"), std::string::npos) << mixer.faults()[0];

    // After a finished session a new header is a new update, not a fault.
    MixerModel twice;

    // The second run's header follows three status reports, so it is a new update, not a fault.
    for (int run = 0; run < 2; ++run)
        for (const auto& [sent, expected] : two::exchange)
            twice.receive (report (sent));

    EXPECT_TRUE (twice.faults().empty()) << twice.verdict();
}
} // namespace
