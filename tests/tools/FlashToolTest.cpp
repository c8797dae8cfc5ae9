// ktrq4-upd flash run as a user would, against the simulated mixer (and the
// real USB bus, which has no mixer on a test machine).

#include "support/PackageFixtures.h"
#include "support/ProcessRunner.h"
#include "update/TransferReports.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray flash (const juce::StringArray& args)
{
    juce::StringArray command{KTRQ4_UPD_PATH, "flash"};
    command.addArray (args);
    return command;
}

std::uint32_t chunkCountOf (std::size_t size)
{
    return TransferProtocol::chunkCount (std::uint32_t (size));
}

juce::String hexOf (const OutputReport& report)
{
    juce::String s;

    for (auto b : report)
        s << juce::String::toHexString (b).paddedLeft ('0', 2);

    return s;
}

class FlashTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        sections = makeSections ({100, 62, 0, 63, 5000}, "YYYNYNNNNN");
        const auto image = buildUpdatePackage (205, sections);
        ASSERT_TRUE (package.replaceWithData (image.getData(), image.getSize()));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("flash");
    juce::File package = folder.getChildFile ("2CH_MIXER_UP.upd");
    juce::File trace = folder.getChildFile ("trace.txt");
    PackageSectionSources sections;
};
} // namespace

TEST_F (FlashTool, FlashesTheSimulatedMixerAndTracesEveryReport)
{
    ProcessRunner run (flash ({package.getFullPathName(), "--simulate", "--sim-turnaround-us", "0", "--trace",
                               trace.getFullPathName()}));
    ASSERT_TRUE (run.started());
    ASSERT_EQ (run.wait(), 0) << run.err();

    EXPECT_TRUE (run.out().contains ("Mixer firmware:  Ver. 1.00")) << run.out();
    EXPECT_TRUE (run.out().contains ("Package version: Ver. 2.05")) << run.out();
    EXPECT_TRUE (run.out().contains ("Update complete.")) << run.out();

    // Not a terminal: plain progress lines, the last at 100 %.
    EXPECT_TRUE (run.err().trimEnd().endsWith ("100%")) << run.err();
    EXPECT_FALSE (run.err().containsChar ('\r'));

    juce::StringArray lines;
    lines.addLines (trace.loadFileAsString().trimEnd());

    // Header; start and chunks of the marked sections 1 (100 bytes: 2 chunks),
    // 2 (62: 1), 3 (empty: none) and 5 (5000: 81); the simulated mixer's five
    // status answers.
    ASSERT_EQ (lines.size(), 1 + (1 + 2) + (1 + 1) + (1 + 0) + (1 + 81) + 5);

    for (const auto& line : lines)
    {
        EXPECT_EQ (line.length(), 128) << line;
        EXPECT_TRUE (line.containsOnly ("0123456789abcdef")) << line;
    }

    UpdatePackage read;
    ASSERT_TRUE (loadUpdatePackage (read, package).ok());
    EXPECT_EQ (lines[0], hexOf (makeHeaderReport (read)));
    EXPECT_EQ (lines[1], hexOf (makeSectionStartReport (1)));
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("f2"));
}

TEST_F (FlashTool, RefusesAPackageThatIsNotValid)
{
    juce::MemoryBlock broken;
    ASSERT_TRUE (package.loadFileAsData (broken));
    static_cast<std::uint8_t*> (broken.getData())[100] ^= 0x01; // inside section 1's data
    ASSERT_TRUE (package.replaceWithData (broken.getData(), broken.getSize()));

    ProcessRunner run (flash ({package.getFullPathName(), "--simulate", "--trace", trace.getFullPathName()}));
    EXPECT_EQ (run.wait(), 2);
    EXPECT_TRUE (run.err().contains ("checksum of section 1 does not match")) << run.err();
    EXPECT_FALSE (trace.exists());
}

// This machine's USB bus has no mixer: after waiting, the connection steps.
TEST_F (FlashTool, WithoutAMixerItTellsHowToConnectOne)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ProcessRunner run (flash ({package.getFullPathName(), "--wait", "0.3"}));
    EXPECT_EQ (run.wait(), 2);

    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 300.0);
    EXPECT_TRUE (run.err().contains ("Your KTR-Q4 is not recognized.")) << run.err();
    EXPECT_TRUE (run.err().contains ("[BACK] button and the [PARAMETER1 LEFT] button")) << run.err();
    EXPECT_TRUE (run.err().contains ("3. Restart this program.")) << run.err();
}

// Ctrl-C while the tool waits for a mixer ends the wait at once, and no
// transfer starts even if a mixer turns up in that moment.
TEST_F (FlashTool, CtrlCWhileWaitingForTheMixerStartsNothing)
{
    ProcessRunner run (
        flash ({package.getFullPathName(), "--wait", "60", "--trace", trace.getFullPathName()}));
    ASSERT_TRUE (run.started());
    juce::Thread::sleep (300);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.signal (SIGINT);
    EXPECT_EQ (run.wait (30000), 1);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    EXPECT_TRUE (run.err().contains ("interrupted before the update started")) << run.err();
    EXPECT_FALSE (run.err().contains ("not recognized")) << run.err();
    EXPECT_EQ (trace.loadFileAsString(), juce::String());
}

TEST_F (FlashTool, BadCommandLinesGiveStatus2)
{
    const juce::StringArray cases[] = {
        {},
        {"a.upd", "b.upd"},
        {package.getFullPathName(), "--wait"},
        {package.getFullPathName(), "--wait", "soon"},
        {package.getFullPathName(), "--trace"},
        {package.getFullPathName(), "--frobnicate"},
        {package.getFullPathName(), "--sim-turnaround-us", "-5"},
        {package.getFullPathName(), "--answer-timeout-ms", "0"},
        {package.getFullPathName(), "--data-timeout-ms", "3s"},
        {package.getFullPathName(), "--data-timeout-ms"},
    };

    for (const auto& args : cases)
    {
        ProcessRunner run (flash (args));
        EXPECT_EQ (run.wait(), 2) << args.joinIntoString (" ");
        EXPECT_TRUE (run.err().contains ("usage:")) << args.joinIntoString (" ");
    }
}

// Ctrl-C during the data wakes the worker with an empty reply, which fails
// the step; the status phase still runs, so the mixer is told and polled to
// the end rather than left in the middle of a section. An answer of the
// mixer's that lands just after the interrupt must not undo it: with no
// turnaround one is nearly always on its way.
TEST_F (FlashTool, CtrlCStopsTheUpdateAtASafePoint)
{
    struct Case
    {
        const char* turnaroundUs;
        std::size_t sectionSize;
    } cases[] = {{"20000", 62000}, {"0", 1000000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.turnaroundUs);

        // Ten sections of this size: many seconds for the whole run.
        const auto image = buildUpdatePackage (
            205, makeSections (std::vector<std::size_t> (10, c.sectionSize), "YYYYYYYYYY"));
        ASSERT_TRUE (package.replaceWithData (image.getData(), image.getSize()));
        const auto fullRun = 1 + 10 * (1 + int (chunkCountOf (c.sectionSize))) + 5;

        ProcessRunner run (flash ({package.getFullPathName(), "--simulate", "--sim-turnaround-us",
                                   c.turnaroundUs, "--trace", trace.getFullPathName()}));
        ASSERT_TRUE (run.started());

        // Wait until the transfer is under way: the progress shows writing.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;
        while (!run.err().contains ("Writing") && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (10);

        run.signal (SIGINT);
        EXPECT_EQ (run.wait (30000), 1);
        EXPECT_TRUE (run.err().contains ("Interrupted")) << run.err();
        EXPECT_TRUE (run.out().contains ("Update failed.")) << run.out();

        juce::StringArray lines;
        lines.addLines (trace.loadFileAsString().trimEnd());
        ASSERT_GT (lines.size(), 1);
        EXPECT_LT (lines.size(), fullRun) << "the whole package went out after Ctrl-C";
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("f2")) << "the run ended without its status phase";
    }
}
