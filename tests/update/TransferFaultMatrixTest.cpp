// The transfer engine against the simulated mixer through the whole device
// path (bus, notification window, controller, reply mailbox), with one fault
// at every output report k of a full run: no answer, a wrong code, the mixer
// unplugged, unplugged and plugged in again, or the user quitting. Each run
// must end, in the state the protocol prescribes, and end complete only when
// the mixer holds a byte-exact copy of every section it took.

#include "device/DeviceTestSupport.h"
#include "support/PackageFixtures.h"

#include "device/HidCtrl.h"
#include "device/bus/sim/SimulatedHidBus.h"
#include "update/MailboxRelay.h"
#include "update/UpdateTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace TransferProtocol;

namespace
{
enum class Fault
{
    none,
    noAnswer,
    wrongCode,
    unplug,
    unplugAndReplug,
    quit
};

const char* faultName (Fault f)
{
    switch (f)
    {
        case Fault::none:
            return "none";
        case Fault::noAnswer:
            return "noAnswer";
        case Fault::wrongCode:
            return "wrongCode";
        case Fault::unplug:
            return "unplug";
        case Fault::unplugAndReplug:
            return "unplugAndReplug";
        case Fault::quit:
            return "quit";
    }

    return "?";
}

// Sizes around every chunk boundary and one section of some kB; marked and
// unmarked sections mixed.
const std::vector<std::size_t> matrixSizes{0, 1, 61, 62, 63, 124, 2048, 0, 2, 300};
const juce::String matrixMarks ("YYYYNYY NY");

// Long enough for any real answer on a loaded machine under a sanitizer,
// short enough that the runs without an answer stay quick.
const TransferTimeouts matrixTimeouts{200, 200, 0};

struct Outcome
{
    bool finished = false;
    bool ok = false;
    std::vector<ScreenState> states;
    std::uint64_t reportsReceived = 0;
    SimulatedMixer mixer;
};

// The program's side: the controller's notifications go to the mailbox, the
// engine's reports to the controller.
class Rig : public TransferHost
{
public:
    Rig (const PackageSectionSources& s, const juce::File& f)
        : sections (s)
        , file (f)
    {
        UpdatePackage p;
        const auto diagnosis = loadUpdatePackage (p, file);
        EXPECT_TRUE (diagnosis.ok()) << diagnosis.describe();
        package = p;
    }

    Outcome run (Fault fault, std::uint64_t k)
    {
        SimulatedHidBus bus;
        ScopedBackend installed (bus);
        const int mixer = bus.plugIn (SimulatedHidBus::mixerTypeCode, 100);
        bus.setRecordReports (false);

        quitAt = fault == Fault::quit ? std::int64_t (k) : -1;
        sent = 0;
        states.clear();

        if (fault == Fault::noAnswer || fault == Fault::wrongCode || fault == Fault::unplug ||
            fault == Fault::unplugAndReplug)
        {
            SimulatedHidBus::Fault f;
            f.reportIndex = k;
            f.kind = fault == Fault::noAnswer    ? SimulatedHidBus::FaultKind::noAnswer
                     : fault == Fault::wrongCode ? SimulatedHidBus::FaultKind::answerCode
                     : fault == Fault::unplug    ? SimulatedHidBus::FaultKind::unplug
                                                 : SimulatedHidBus::FaultKind::unplugAndReplug;
            f.code = 0xEE;
            f.replugDelay = std::chrono::microseconds (500);
            bus.addFault (mixer, f);
        }

        EXPECT_TRUE (ctrl.start (&relay, 1));
        EXPECT_EQ (ctrl.deviceState.load(), HidCtrl::DeviceState::present);

        Outcome outcome;
        std::atomic<bool> done{false};
        double devicePercent = 0.0;

        mailbox.resetSignal();
        std::thread worker (
            [&]
            {
                outcome.ok = runUpdateTransfer (package, file, mailbox, *this, devicePercent, matrixTimeouts);
                done = true;
            });

        // Every run ends on its own well within this; a run that does not has hung.
        outcome.finished = pumpUntil ([&] { return done.load(); }, 30000);

        while (!done.load())
        {
            mailbox.wakeWithEmptyReply();
            pumpFor (50);
        }

        worker.join();
        ctrl.stop();

        outcome.states = states;
        outcome.reportsReceived = bus.reportCount (mixer);
        outcome.mixer = bus.mixer (mixer);
        return outcome;
    }

    // TransferHost, on the worker thread.
    void postState (ScreenState state) override { states.push_back (state); }
    void setProgress (double) override {}
    void pause (int) override {}

    bool sendReport (const OutputReport& report) override
    {
        const bool written = ctrl.write (report.data(), reportSize);

        // The user quits while report k waits for its answer.
        if (std::int64_t (sent++) == quitAt)
            mailbox.wakeWithEmptyReply();

        return written;
    }

    UpdatePackage package;

private:
    const PackageSectionSources& sections;
    const juce::File file;
    HidCtrl ctrl;
    ReplyMailbox mailbox;
    MailboxRelay relay{ctrl, mailbox}; // the controller's notifications go to the mailbox
    std::vector<ScreenState> states;
    std::int64_t quitAt = -1;
    std::uint64_t sent = 0;
};

class TransferFaultMatrix : public ::testing::TestWithParam<Fault>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        sections = makeSections (matrixSizes, matrixMarks);
        const auto image = buildUpdatePackage (110, sections);
        ASSERT_TRUE (file.replaceWithData (image.getData(), image.getSize()));
        rig = std::make_unique<Rig> (sections, file);
    }

    void TearDown() override
    {
        rig.reset();
        folder.deleteRecursively();
    }

    // The kind of report k of a full run: 'H', 'S', 'D' or 'T', and for a
    // section start the section's index.
    std::vector<std::pair<char, int>> fullRunReports() const
    {
        std::vector<std::pair<char, int>> kinds{{'H', -1}};

        for (int i = 0; i < 10; ++i)
        {
            if (!rig->package.sectionTransfer[i])
                continue;

            kinds.push_back ({'S', i});

            for (std::uint32_t j = 0; j < chunkCount (rig->package.sectionSize[i]); ++j)
                kinds.push_back ({'D', i});
        }

        return kinds;
    }

    // Every section the mixer took holds exactly the package's data; and,
    // leaving out `skipped`, every section the package marks was taken.
    void expectMixerHoldsThePackage (const SimulatedMixer& mixer, int skipped)
    {
        for (int i = 0; i < 10; ++i)
        {
            const auto& s = mixer.section (i);
            const auto& data = sections[size_t (i)].data;

            if (s.complete)
            {
                ASSERT_EQ (s.received.size(), data.getSize()) << "section " << i;
                EXPECT_TRUE (data.getSize() == 0 ||
                             std::memcmp (s.received.data(), data.getData(), data.getSize()) == 0)
                    << "section " << i;
            }

            if (rig->package.sectionTransfer[i] && i != skipped)
            {
                EXPECT_TRUE (s.complete) << "section " << i;
            }
        }
    }

    juce::File folder = juce::File::createTempFile ("matrix");
    juce::File file = folder.getChildFile ("2CH_MIXER_UP.upd");
    PackageSectionSources sections;
    std::unique_ptr<Rig> rig;
};
} // namespace

TEST_F (TransferFaultMatrix, AFullRunWritesEverySectionByteForByte)
{
    const auto outcome = rig->run (Fault::none, 0);

    ASSERT_TRUE (outcome.finished);
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.states, (std::vector<ScreenState>{screenUpdating, screenComplete}));
    EXPECT_TRUE (outcome.mixer.imageComplete());
    EXPECT_EQ (outcome.mixer.announcedVersion(), 110);
    expectMixerHoldsThePackage (outcome.mixer, -1);

    // Header, the marked sections' starts and chunks, then the status polls
    // (the simulated mixer answers 0xF7 four times, then 0xFC).
    EXPECT_EQ (outcome.reportsReceived, fullRunReports().size() + 5);
}

TEST_P (TransferFaultMatrix, EveryReportOfAFullRun)
{
    const auto fault = GetParam();
    const auto kinds = fullRunReports();
    const std::uint64_t total = kinds.size() + 5; // and the five status reports

    for (std::uint64_t k = 0; k < total; ++k)
    {
        const char kind = k < kinds.size() ? kinds[size_t (k)].first : 'T';
        SCOPED_TRACE (std::string (faultName (fault)) + " at report " + std::to_string (k) + " (" + kind +
                      ")");

        const auto outcome = rig->run (fault, k);
        ASSERT_TRUE (outcome.finished) << "the run hung";
        ASSERT_EQ (outcome.states.size(), 2u);
        EXPECT_EQ (outcome.states[0], screenUpdating);
        EXPECT_EQ (outcome.states[1], outcome.ok ? screenComplete : screenFailed);

        // Only the mixer's own wrong answer to a section start lets the run go
        // on to complete, without that section; every other fault fails it.
        const bool skipsSection = fault == Fault::wrongCode && kind == 'S';
        EXPECT_EQ (outcome.ok, skipsSection);

        // A failed header ends the run: nothing follows it.
        if (k == 0)
        {
            EXPECT_EQ (outcome.reportsReceived, 1u);
        }

        if (outcome.ok)
            expectMixerHoldsThePackage (outcome.mixer, kinds[size_t (k)].second);
    }
}

INSTANTIATE_TEST_SUITE_P (Faults, TransferFaultMatrix,
                          ::testing::Values (Fault::noAnswer, Fault::wrongCode, Fault::unplug,
                                             Fault::unplugAndReplug, Fault::quit),
                          [] (const ::testing::TestParamInfo<Fault>& p)
                          { return std::string (faultName (p.param)); });
