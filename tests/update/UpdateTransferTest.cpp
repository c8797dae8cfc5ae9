// The transfer engine against a scripted responder that answers each report
// synchronously, as a mixer following the protocol would, except where a
// case overrides the answer to a given report.

#include "update/UpdateTransfer.h"
#include "support/PackageFixtures.h"
#include "update/Crc16.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

using namespace TransferProtocol;

namespace
{
struct Answer
{
    std::uint8_t code = 0;
    std::uint8_t value = 0;
    bool deviceChange = false; // a device removed or selected instead of an answer
    bool quit = false;         // the user quits instead of the mixer answering
};

// A short name for each report: H (header), S<n> (section start), D<n> (data),
// T (status).
std::string token (const OutputReport& report)
{
    switch (report[0])
    {
        case commandHeader:
            return "H";
        case commandSectionStart:
            return "S" + std::to_string (report[1]);
        case commandData:
            return "D" + std::to_string (report[1]);
        case commandStatus:
            return "T";
        default:
            return "?";
    }
}

class ScriptedHost : public TransferHost
{
public:
    explicit ScriptedHost (ReplyMailbox& m)
        : mailbox (m)
    {
        statusAnswers.push_back ({replyWorking, 50});
        statusAnswers.push_back ({replyFinished, 100});
    }

    void postState (ScreenState state) override { states.push_back (state); }
    void setProgress (double value) override { progress.push_back (value); }
    void pause (int milliseconds) override { pauses.push_back (milliseconds); }

    bool sendReport (const OutputReport& report) override
    {
        const auto index = int (reports.size());
        reports.push_back (report);

        std::optional<Answer> answer = answerAsMixer (report);

        if (auto it = overrides.find (index); it != overrides.end())
            answer = it->second;

        if (auto it = lateAnswers.find (index); it != lateAnswers.end() && answer.has_value())
        {
            // The late answer to an earlier report comes first; this report's
            // own answer follows a moment later from the mixer's side.
            const std::uint8_t late[2] = {it->second.code, it->second.value};
            mailbox.deliverInput (late, 2);
            later.emplace_back (
                [this, a = *answer]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                    const std::uint8_t input[2] = {a.code, a.value};
                    mailbox.deliverInput (input, 2);
                });
            return true;
        }

        if (answer.has_value() && answer->deviceChange)
        {
            EXPECT_TRUE (mailbox.deviceChanged());
        }
        else if (answer.has_value() && answer->quit)
        {
            mailbox.wakeWithEmptyReply();
        }
        else if (answer.has_value())
        {
            const std::uint8_t input[2] = {answer->code, answer->value};
            mailbox.deliverInput (input, 2);
        }

        return true;
    }

    ~ScriptedHost() override
    {
        for (auto& t : later)
            t.join();
    }

    std::string sequence() const
    {
        std::string s;

        for (auto& r : reports)
            s += (s.empty() ? "" : " ") + token (r);

        return s;
    }

    // Answers to report k that differ from a mixer's: nullopt for none.
    std::map<int, std::optional<Answer>> overrides;
    // An answer to an earlier report that arrives just after report k went out.
    std::map<int, Answer> lateAnswers;
    std::vector<Answer> statusAnswers;

    std::vector<OutputReport> reports;
    std::vector<ScreenState> states;
    std::vector<double> progress;
    std::vector<int> pauses;

private:
    // Follows the protocol: the header's sizes tell how many chunks each
    // section takes, the last one is answered 0xFB.
    Answer answerAsMixer (const OutputReport& report)
    {
        switch (report[0])
        {
            case commandHeader:
                for (int k = 0; k < 10; ++k)
                    chunksLeft[k] = chunkCount (std::uint32_t (report[size_t (5 + 6 * k)]) |
                                                std::uint32_t (report[size_t (6 + 6 * k)]) << 8 |
                                                std::uint32_t (report[size_t (7 + 6 * k)]) << 16);
                return {replyHeaderTaken};
            case commandSectionStart:
                return {replyContinue};
            case commandData:
                percent = std::uint8_t (juce::jmin (100, percent + 7));
                return {--chunksLeft[report[1] - 1] == 0 ? replySectionTaken : replyContinue, percent};
            case commandStatus:
            {
                const auto answer = statusAnswers[juce::jmin (statusIndex, statusAnswers.size() - 1)];
                ++statusIndex;
                return answer;
            }
            default:
                return {0};
        }
    }

    ReplyMailbox& mailbox;
    std::vector<std::thread> later;
    std::uint32_t chunksLeft[10]{};
    std::uint8_t percent = 0;
    std::size_t statusIndex = 0;
};

// Short limits: a missing answer costs milliseconds, not the real 10 s / 180 s.
const TransferTimeouts quick{20, 40, 0};

class Transfer : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a package to disk and reads it back the way the program does.
    UpdatePackage makePackage (const std::vector<std::size_t>& sizes, const juce::String& marks,
                               int version = 110)
    {
        sections = makeSections (sizes, marks);
        const auto image = buildUpdatePackage (version, sections);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (file.replaceWithData (image.getData(), image.getSize()));

        UpdatePackage package;
        const auto diagnosis = loadUpdatePackage (package, file);
        EXPECT_TRUE (diagnosis.ok()) << diagnosis.describe();
        return package;
    }

    // As the program does before it starts the worker: a signal left over
    // from an earlier answer must not stand for this run's first.
    bool run (const UpdatePackage& package, ScriptedHost& host, const TransferTimeouts& timeouts = quick,
              std::size_t readBufferSize = packageReadBufferSize)
    {
        mailbox.resetSignal();
        return runUpdateTransfer (package, file, mailbox, host, devicePercent, timeouts, readBufferSize);
    }

    juce::File folder = juce::File::createTempFile ("transfer");
    juce::File file = folder.getChildFile ("2CH_MIXER_UP.upd");
    PackageSectionSources sections;
    ReplyMailbox mailbox;
    double devicePercent = 0.0;
};
} // namespace

TEST (TransferReports, HeaderCarriesVersionTimes16AndTenDescriptors)
{
    UpdatePackage package;
    package.version = 110;

    for (int k = 0; k < 10; ++k)
    {
        package.sectionSize[k] = 0x123456u + std::uint32_t (k);
        package.sectionChecksum[k] = std::uint16_t (0xA1B2 + k);
        package.sectionTransfer[k] = k % 2 == 0;
    }

    const auto report = makeHeaderReport (package);
    EXPECT_EQ (report[0], 0xF0);
    EXPECT_EQ (report[1], 0x00);
    EXPECT_EQ (report[2], 0x06); // 110 * 16 = 0x06E0, big-endian
    EXPECT_EQ (report[3], 0xE0);

    for (int k = 0; k < 10; ++k)
    {
        const auto* d = report.data() + 4 + 6 * k;
        EXPECT_EQ (d[0], (k + 1) | (k % 2 == 0 ? 0x80 : 0)) << k;
        EXPECT_EQ (d[1], 0x56 + k) << k;
        EXPECT_EQ (d[2], 0x34) << k;
        EXPECT_EQ (d[3], 0x12) << k;
        EXPECT_EQ (d[4], 0xB2 + k) << k;
        EXPECT_EQ (d[5], 0xA1) << k;
    }
}

TEST (TransferReports, StartStatusAndDataReports)
{
    const auto start = makeSectionStartReport (7);
    EXPECT_EQ (start[0], 0xF1);
    EXPECT_EQ (start[1], 7);
    EXPECT_TRUE (std::all_of (start.begin() + 2, start.end(), [] (auto b) { return b == 0; }));

    const auto status = makeStatusReport();
    EXPECT_EQ (status[0], 0xF2);
    EXPECT_TRUE (std::all_of (status.begin() + 1, status.end(), [] (auto b) { return b == 0; }));

    std::uint8_t chunks[124];
    for (int i = 0; i < 124; ++i)
        chunks[i] = std::uint8_t (i);

    const auto data = makeDataReport (3, chunks, 1);
    EXPECT_EQ (data[0], 0xF3);
    EXPECT_EQ (data[1], 3);
    EXPECT_EQ (data[2], 62);
    EXPECT_EQ (data[63], 123);
}

// The whole run for a package whose first two sections (100 and 62 bytes) are
// marked: every byte of every report, in order.
TEST_F (Transfer, AWholeRunSendsEachMarkedSectionInChunks)
{
    const auto package = makePackage ({100, 62, 5, 0, 70}, "YYNNNNNNNN");
    ScriptedHost host (mailbox);

    EXPECT_TRUE (run (package, host));
    EXPECT_EQ (host.sequence(), "H S1 D1 D1 S2 D2 T T");
    EXPECT_EQ (host.states, (std::vector<ScreenState>{screenUpdating, screenComplete}));
    EXPECT_EQ (host.reports[0], makeHeaderReport (package));

    auto* first = static_cast<const std::uint8_t*> (sections[0].data.getData());
    EXPECT_EQ (std::memcmp (host.reports[2].data() + 2, first, 62), 0);
    EXPECT_EQ (std::memcmp (host.reports[3].data() + 2, first + 62, 38), 0);
    EXPECT_TRUE (
        std::all_of (host.reports[3].begin() + 40, host.reports[3].end(), [] (auto b) { return b == 0xFF; }));
    EXPECT_EQ (std::memcmp (host.reports[5].data() + 2, sections[1].data.getData(), 62), 0);
    // The result is final: device notifications keep away from the screen.
    EXPECT_TRUE (mailbox.hasTransferStarted());
}

TEST_F (Transfer, AnswersDecideTheOutcome)
{
    // Sections: 1 = 63 bytes (two chunks), 2 = empty, 3 = 62 bytes (one chunk).
    const std::vector<std::size_t> sizes{63, 0, 62};
    const juce::String marks ("YYYNNNNNNN");
    const std::optional<Answer> none;

    struct Case
    {
        const char* name;
        std::map<int, std::optional<Answer>> overrides; // by report index
        std::vector<Answer> statusAnswers;
        bool ok;
        const char* sequence;
    } cases[] = {
        {"every answer as expected", {}, {{0xFC, 100}}, true, "H S1 D1 D1 S2 S3 D3 T"},
        {"0xF7 to the header fails at once", {{0, Answer{0xF7}}}, {}, false, "H"},
        {"no answer to the header fails at once", {{0, none}}, {}, false, "H"},
        {"0xFA to a section start skips the section",
         {{1, Answer{0xFA}}},
         {{0xFC, 100}},
         true,
         "H S1 S2 S3 D3 T"},
        {"code 0 to a section start skips it too",
         {{1, Answer{0x00}}},
         {{0xFC, 100}},
         true,
         "H S1 S2 S3 D3 T"},
        {"no answer to a section start fails", {{1, none}}, {{0xFC, 100}}, false, "H S1 T"},
        {"a device change at a section start fails",
         {{1, Answer{0, 0, true}}},
         {{0xFC, 100}},
         false,
         "H S1 T"},
        {"a device change at a chunk fails", {{2, Answer{0, 0, true}}}, {{0xFC, 100}}, false, "H S1 D1 T"},
        {"an empty section's start: any answer goes on",
         {{4, Answer{0x00}}},
         {{0xFC, 100}},
         true,
         "H S1 D1 D1 S2 S3 D3 T"},
        {"an empty section's start: no answer fails", {{4, none}}, {{0xFC, 100}}, false, "H S1 D1 D1 S2 T"},
        {"0xFB to a chunk that is not the last fails",
         {{2, Answer{0xFB}}},
         {{0xFC, 100}},
         false,
         "H S1 D1 T"},
        {"0xF9 to the last chunk fails", {{3, Answer{0xF9}}}, {{0xFC, 100}}, false, "H S1 D1 D1 T"},
        {"0xFE to the last chunk is taken like 0xFB",
         {{3, Answer{0xFE}}, {6, Answer{0xFE}}},
         {{0xFC, 100}},
         true,
         "H S1 D1 D1 S2 S3 D3 T"},
        {"code 0 (device gone) to a chunk fails, status still runs",
         {{2, Answer{0x00}}},
         {{0xFC, 100}},
         false,
         "H S1 D1 T"},
        {"no answer to a chunk: failed even if the status is 0xFC",
         {{6, none}},
         {{0xFC, 100}},
         false,
         "H S1 D1 D1 S2 S3 D3 T"},
        {"the status phase polls until 0xFC",
         {},
         {{0xF7, 1}, {0xF7, 2}, {0xFC, 100}},
         true,
         "H S1 D1 D1 S2 S3 D3 T T T"},
        {"an unknown status code fails at once",
         {},
         {{0xF7, 1}, {0xF9, 2}, {0xFC, 100}},
         false,
         "H S1 D1 D1 S2 S3 D3 T T"},
        {"no answer to a status report fails",
         {{8, none}},
         {{0xF7, 1}, {0xFC, 100}},
         false,
         "H S1 D1 D1 S2 S3 D3 T T"},
    };

    const auto package = makePackage (sizes, marks);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedHost host (mailbox);
        host.overrides = c.overrides;
        host.statusAnswers = c.statusAnswers.empty() ? host.statusAnswers : c.statusAnswers;

        EXPECT_EQ (run (package, host), c.ok);
        EXPECT_EQ (host.sequence(), c.sequence);
        EXPECT_EQ (host.states,
                   (std::vector<ScreenState>{screenUpdating, c.ok ? screenComplete : screenFailed}));
    }
}

TEST_F (Transfer, ProgressFollowsTheMixersPercentages)
{
    const auto package = makePackage ({124, 0, 62}, "YNYNNNNNNN");
    ScriptedHost host (mailbox);
    host.statusAnswers = {{0xF7, 10}, {0xF7, 55}, {0xF7, 100}, {0xFC, 100}};
    devicePercent = 3.0; // left over from earlier: carried on, never reset

    const TransferTimeouts withPause{20, 40, 100};
    ASSERT_TRUE (run (package, host, withPause));

    // 0 at the start; before each chunk the previous data answer's percentage
    // (the responder adds 7 per chunk); then each status answer's value.
    const std::vector<double> expected{0.0, 0.03, 0.07, 0.14, 0.10, 0.55, 1.00, 1.00};
    ASSERT_EQ (host.progress.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (host.progress[i], expected[i], 1e-9) << i;

    EXPECT_EQ (host.pauses, (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ (devicePercent, 21.0);
}

// The file is read and checked whole before the header goes out, and again
// for every section as it is sent. Changed before the transfer, it fails with
// nothing sent; changed while sections go out, it fails before any byte of the
// changed section does, and the status phase still runs.
TEST_F (Transfer, APackageChangedOnDiskNeverReachesTheMixer)
{
    using Change = std::function<void (juce::File&, const UpdatePackage&)>;

    const Change flipInSection2 = [] (juce::File& f, const UpdatePackage& p)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        static_cast<std::uint8_t*> (data.getData())[sectionDataOffset (p, 1) + 5] ^= 0x40;
        f.replaceWithData (data.getData(), data.getSize());
    };
    const Change cutInSection2 = [] (juce::File& f, const UpdatePackage& p)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        f.replaceWithData (data.getData(), std::size_t (sectionDataOffset (p, 1) + 10));
    };
    const Change flipInUnsentSection3 = [] (juce::File& f, const UpdatePackage& p)
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        static_cast<std::uint8_t*> (data.getData())[sectionDataOffset (p, 2)] ^= 0x01;
        f.replaceWithData (data.getData(), data.getSize());
    };
    const Change removeFile = [] (juce::File& f, const UpdatePackage&) { f.deleteFile(); };

    struct Case
    {
        const char* name;
        Change change;
        const char* when; // the report whose sending the change follows; empty: before the transfer
        const char* sequence;
    } cases[] = {
        {"a byte of section 2 changed before", flipInSection2, "", ""},
        {"cut inside section 2 before", cutInSection2, "", ""},
        {"an unsent section changed before", flipInUnsentSection3, "", ""},
        {"the file removed before", removeFile, "", ""},
        {"a byte of section 2 changed during section 1", flipInSection2, "D1", "H S1 D1 T T"},
        {"cut inside section 2 during section 1", cutInSection2, "D1", "H S1 D1 T T"},
        {"an unsent section changed during section 1", flipInUnsentSection3, "D1", "H S1 D1 S2 D2 T T"},
        {"the file removed during section 1", removeFile, "D1", "H S1 D1 T T"},
    };

    struct ChangingHost : ScriptedHost
    {
        using ScriptedHost::ScriptedHost;
        std::function<void()> change;
        std::string when;

        bool sendReport (const OutputReport& report) override
        {
            const bool sent = ScriptedHost::sendReport (report);

            if (change && token (report) == when)
                std::exchange (change, nullptr)();

            return sent;
        }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto package = makePackage ({40, 50, 60, 70}, "YYNYNNNNNN");
        ChangingHost host (mailbox);

        if (*c.when == 0)
        {
            c.change (file, package);
        }
        else
        {
            host.when = c.when;
            host.change = [&] { c.change (file, package); };
        }

        EXPECT_FALSE (run (package, host));
        EXPECT_EQ (host.sequence(), c.sequence);
        EXPECT_EQ (host.states.front(), screenUpdating);
        EXPECT_EQ (host.states.back(), screenFailed);
    }
}

// Answers that come from another thread after a delay: a data answer may
// take longer than the short limit, a status answer may not.
TEST_F (Transfer, EachReportHasItsOwnTimeLimit)
{
    const auto package = makePackage ({10}, "YNNNNNNNNN");

    struct LateHost : ScriptedHost
    {
        using ScriptedHost::ScriptedHost;
        std::string lateToken;
        std::vector<std::thread> threads;

        bool sendReport (const OutputReport& report) override
        {
            if (token (report) != lateToken)
                return ScriptedHost::sendReport (report);

            // Record it without answering now; answer a second later: far
            // beyond the short limit even on a loaded machine that
            // deschedules the worker, well within the data limit.
            overrides[int (reports.size())] = std::nullopt;
            ScriptedHost::sendReport (report);
            const Answer answer = report[0] == commandData           ? Answer{0xFB, 9}
                                  : report[0] == commandSectionStart ? Answer{0xF9}
                                  : report[0] == commandHeader       ? Answer{0xF8}
                                                                     : Answer{0xFC, 100};
            threads.emplace_back (
                [this, answer]
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
                    const std::uint8_t input[2] = {answer.code, answer.value};
                    mailboxRef->deliverInput (input, 2);
                });
            return true;
        }

        ReplyMailbox* mailboxRef = nullptr;
    };

    const TransferTimeouts limits{50, 5000, 0};

    struct Case
    {
        const char* late;
        bool ok;
    } cases[] = {{"D1", true}, {"S1", false}, {"T", false}, {"H", false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.late);
        LateHost host (mailbox);
        host.mailboxRef = &mailbox;
        host.lateToken = c.late;
        EXPECT_EQ (run (package, host, limits), c.ok);

        for (auto& t : host.threads)
            t.join();
    }
}

TEST (TransferTimeouts, DefaultsAreTheProtocolsLimits)
{
    const TransferTimeouts defaults;
    EXPECT_EQ (defaults.answerMs, 10000);
    EXPECT_EQ (defaults.dataAnswerMs, 180000);
    EXPECT_EQ (defaults.statusPauseMs, 100);
}

TEST (ReplyMailbox, CopiesAndSignalsOnlyWhileATransferRuns)
{
    ReplyMailbox mailbox;
    ReplyMailbox::Reply out{};
    const std::uint8_t first[3] = {0xF9, 42, 7};

    // No transfer: the report is kept but nobody is woken.
    mailbox.deliverInput (first, 3);
    EXPECT_FALSE (mailbox.waitForReply (0, out));
    EXPECT_EQ (mailbox.latestReply()[1], 42);
    EXPECT_FALSE (mailbox.deviceChanged());

    mailbox.markTransferStarted();

    // A shorter report overwrites only its own bytes; length 0 copies nothing
    // and wakes nobody; more than 256 bytes are cut to 256.
    const std::uint8_t second[1] = {0xFB};
    mailbox.deliverInput (second, 1);
    ASSERT_TRUE (mailbox.waitForReply (0, out));
    EXPECT_EQ (out[0], 0xFB);
    EXPECT_EQ (out[1], 42);
    EXPECT_EQ (out[2], 7);

    mailbox.deliverInput (second, 0);
    EXPECT_FALSE (mailbox.waitForReply (0, out));

    std::vector<std::uint8_t> big (300, 0x11);
    mailbox.deliverInput (big.data(), int (big.size()));
    ASSERT_TRUE (mailbox.waitForReply (0, out));
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (auto b) { return b == 0x11; }));

    // A device change during the transfer wakes the worker with code 0.
    EXPECT_TRUE (mailbox.deviceChanged());
    ASSERT_TRUE (mailbox.waitForReply (0, out));
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (auto b) { return b == 0; }));

    // Two signals before one wait count as one answer.
    mailbox.deliverInput (first, 3);
    mailbox.deliverInput (first, 3);
    EXPECT_TRUE (mailbox.waitForReply (0, out));
    EXPECT_FALSE (mailbox.waitForReply (0, out));

    // An emptied reply stays empty for the worker even when an answer of the
    // mixer's lands before the worker takes it.
    bool emptied = false;
    mailbox.wakeWithEmptyReply();
    mailbox.deliverInput (first, 3);
    ASSERT_TRUE (mailbox.waitForReply (0, out, &emptied));
    EXPECT_TRUE (emptied);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (auto b) { return b == 0; }));
    EXPECT_EQ (mailbox.latestReply()[0], 0xF9);

    mailbox.deliverInput (first, 3);
    ASSERT_TRUE (mailbox.waitForReply (0, out, &emptied));
    EXPECT_FALSE (emptied);
    EXPECT_EQ (out[0], 0xF9);
}

// Quitting wakes a worker that waits for an answer with no end in sight: with
// no answer the header fails at once and the transfer ends.
TEST_F (Transfer, QuitWakesAWaitingWorker)
{
    const auto package = makePackage ({10}, "YNNNNNNNNN");
    ScriptedHost host (mailbox);
    host.overrides[0] = std::nullopt;

    bool ok = true;
    std::thread worker ([&] { ok = run (package, host, TransferTimeouts{-1, -1, 0}); });

    while (!mailbox.hasTransferStarted())
        std::this_thread::yield();

    mailbox.wakeWithEmptyReply();
    worker.join();

    EXPECT_FALSE (ok);
    EXPECT_EQ (host.sequence(), "H");
    EXPECT_EQ (host.states.back(), screenFailed);
}

// A quit (or a device change, or a time limit) leaves the report it
// interrupted unanswered, and the mixer may still answer it after the first
// status report has gone out. That late answer is passed over: the status
// phase takes the status answers and runs to its end.
TEST_F (Transfer, ALateAnswerToAnInterruptedReportIsNotTakenForTheStatusAnswer)
{
    const auto package = makePackage ({200}, "YNNNNNNNNN");

    struct Case
    {
        const char* name;
        Answer interruption;
    };

    const Case cases[] = {
        {"quit", Answer{0, 0, false, true}},
        {"device change", Answer{0, 0, true, false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedHost host (mailbox);
        host.overrides[3] = c.interruption;       // H S1 D1 D2: the second data report
        host.lateAnswers[4] = {replyContinue, 9}; // its answer, late, after the first status report

        // Every report is answered, the status answer 5 ms after the late one
        // from a thread of its own: limits that a loaded machine cannot
        // overrun, as none of them is meant to run out.
        EXPECT_FALSE (run (package, host, TransferTimeouts{2000, 2000, 0}));
        EXPECT_EQ (host.sequence(), "H S1 D1 D1 T T");
        EXPECT_EQ (host.states.back(), screenFailed);
        EXPECT_EQ (host.progress.back(), 1.0); // the status phase reached the mixer's end answer
    }
}

// The package file passes through one buffer of whole chunks. Whatever its
// size, each marked section reaches the mixer byte for byte and in order, its
// last chunk padded with 0xFF, and the reports are those of the default buffer.
TEST_F (Transfer, EveryReadBufferSizeSendsEachSectionByteForByte)
{
    const std::vector<std::size_t> sizes{100, 62, 5, 0, 70, 4100, 63, 124, 1, 3000};
    const juce::String marks ("YYNYYYYNYY");
    const auto package = makePackage (sizes, marks);

    ScriptedHost reference (mailbox);
    ASSERT_TRUE (run (package, reference));

    for (std::size_t bufferSize : {std::size_t (1), std::size_t (61), std::size_t (62), std::size_t (63),
                                   std::size_t (124), std::size_t (4096), std::size_t (100000)})
    {
        SCOPED_TRACE ("buffer " + std::to_string (bufferSize));
        ScriptedHost host (mailbox);
        ASSERT_TRUE (run (package, host, quick, bufferSize));
        EXPECT_TRUE (host.reports == reference.reports);

        std::map<int, std::vector<std::uint8_t>> received;

        for (const auto& r : host.reports)
            if (r[0] == commandData)
                received[r[1]].insert (received[r[1]].end(), r.begin() + 2, r.end());

        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            SCOPED_TRACE ("section " + std::to_string (i + 1));
            const auto& got = received[int (i + 1)];

            if (marks[int (i)] != 'Y')
            {
                EXPECT_TRUE (got.empty());
                continue;
            }

            // 62 data bytes a report, the last report filled up with 0xFF.
            ASSERT_EQ (got.size(), (sizes[i] + 61) / 62 * 62);
            EXPECT_TRUE (sizes[i] == 0 ||
                         std::memcmp (got.data(), sections[i].data.getData(), sizes[i]) == 0);
            EXPECT_TRUE (
                std::all_of (got.begin() + long (sizes[i]), got.end(), [] (auto b) { return b == 0xFF; }));
        }
    }
}

// A package written to in place while a section goes out. Bytes already in
// the buffer go out as they were checked; a change to bytes read later fails
// the update before the section's last chunk, so the mixer never takes the
// section, and the status phase still runs.
TEST_F (Transfer, APackageWrittenInPlaceWhileASectionIsSentNeverCompletesIt)
{
    // 1000 bytes in 17 chunks; a buffer of 248 bytes holds four chunks, so it
    // is filled for chunks 0, 4, 8, 12 and 16 (bytes 992-999).
    struct Case
    {
        const char* name;
        std::size_t at; // the byte of the section changed after its first data report
        bool ok;
        const char* sequence;
    } cases[] = {
        {"a byte already in the buffer", 10, true,
         "H S1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 T T"},
        {"a byte of the next buffer-full", 300, false,
         "H S1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 T T"},
        {"a byte of the last buffer-full", 995, false,
         "H S1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 D1 T T"},
    };

    struct WritingHost : ScriptedHost
    {
        using ScriptedHost::ScriptedHost;
        std::function<void()> change;

        bool sendReport (const OutputReport& report) override
        {
            const bool sent = ScriptedHost::sendReport (report);

            if (change && report[0] == commandData)
                std::exchange (change, nullptr)();

            return sent;
        }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto package = makePackage ({1000}, "YNNNNNNNNN");
        const auto original = sections[0].data;
        WritingHost host (mailbox);

        host.change = [&]
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.setPosition (sectionDataOffset (package, 0) + std::int64_t (c.at)));
            const auto* bytes = static_cast<const std::uint8_t*> (original.getData());
            ASSERT_TRUE (out.writeByte (char (bytes[c.at] ^ 0x5A)));
        };

        EXPECT_EQ (run (package, host, quick, 248), c.ok);
        EXPECT_EQ (host.sequence(), c.sequence);
        EXPECT_EQ (host.states.back(), c.ok ? screenComplete : screenFailed);
        EXPECT_EQ (file.getSize(), juce::int64 (416 + 1000)); // changed in place, not replaced

        if (c.ok)
        {
            // What went out is what was checked, not what the file holds now.
            for (std::uint32_t j = 0; j < 17; ++j)
                EXPECT_EQ (std::memcmp (host.reports[2 + j].data() + 2,
                                        static_cast<const std::uint8_t*> (original.getData()) + 62 * j,
                                        j < 16 ? 62 : 8),
                           0)
                    << "chunk " << j;
        }
    }
}
