// The serve loop over a scripted host: recording before answering, the
// planned faults (with a UDC file in a scratch folder), failed reads, the
// passive mode; and the hidg link itself over a socket that keeps report
// boundaries as the node does.

#include "Server.h"
#include "ReportLink.h"
#include "TestSupport.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using namespace usbvm;
using namespace usbvm::test;
namespace two = usbvm::test::twoSections;

// Time passes only when the server sleeps or waits for a report.
struct FakeClock
{
    long now = 0;
    std::vector<int> sleeps;
};

// A host that sends its script one report a read, whatever the answers.
class ScriptedHost final : public ReportLink
{
public:
    ScriptedHost (FakeClock& clockToUse, std::string recordFile, std::string udcFileToWatch)
        : clock (clockToUse)
        , recordPath (std::move (recordFile))
        , udcPath (std::move (udcFileToWatch))
    {
    }

    struct Step
    {
        std::vector<std::uint8_t> bytes;
        int error = 0; // a failed read with this errno
    };

    std::deque<Step> script;
    int opensToFail = 0;

    // What the server did, as the host side sees it.
    std::vector<std::string> answers;
    std::vector<std::size_t> recordedWhenAnswered; // record lines when each answer came
    std::vector<std::size_t> readWhenAnswered;     // reports read by then
    std::string udcWhenClosed, udcWhenOpened;
    std::size_t recordedWhenClosed = 0;
    long closedAt = -1, openedAt = -1;
    int openAttempts = 0;
    bool readWhileClosed = false;
    bool exhausted = false;

    bool open() override
    {
        ++openAttempts;

        if (opensToFail > 0)
        {
            --opensToFail;
            return false;
        }

        udcWhenOpened = readText (udcPath);
        openedAt = clock.now;
        isOpen = true;
        return true;
    }

    void close() override
    {
        udcWhenClosed = readText (udcPath);
        recordedWhenClosed = readLines (recordPath).size();
        closedAt = clock.now;
        isOpen = false;
    }

    Read read (int timeoutMs) override
    {
        Read result;

        if (!isOpen)
        {
            readWhileClosed = true;
            result.kind = Read::Kind::failed;
            return result;
        }

        if (script.empty())
        {
            exhausted = true;
            clock.now += timeoutMs;
            return result;
        }

        auto step = script.front();
        script.pop_front();
        result.kind = step.error != 0 ? Read::Kind::failed : Read::Kind::report;
        result.error = step.error;
        result.bytes = step.bytes;
        reportsRead += step.error != 0 ? 0 : 1;
        return result;
    }

    bool write (const Report& answer, int) override
    {
        answers.push_back (toHex (answer));
        recordedWhenAnswered.push_back (readLines (recordPath).size());
        readWhenAnswered.push_back (reportsRead);
        return true;
    }

private:
    FakeClock& clock;
    std::string recordPath, udcPath;
    bool isOpen = true;
    std::size_t reportsRead = 0;
};

class Serving : public ::testing::Test
{
protected:
    void SetUp() override { writeBytes (udcFile, bytesOf ("dummy_udc.0\n")); }

    // Serves the script until it is used up (or, unplugged, for ten seconds
    // of fake time); returns the verdict.
    std::string serve (const std::vector<std::string>& sent, ServeOptions options = {})
    {
        for (const auto& text : sent)
        {
            const auto bytes = report (text);
            host.script.push_back ({{bytes.begin(), bytes.end()}, 0});
        }

        options.udcFile = udcFile;
        options.udcName = "dummy_udc.0";
        const int recordFd = ::open (recordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        EXPECT_GE (recordFd, 0);

        Server server (
            host, recordFd, options,
            [this] (int ms)
            {
                clock.sleeps.push_back (ms);
                clock.now += ms;
            },
            [this] { return host.exhausted || clock.now > 10000; });
        server.run();
        ::close (recordFd);
        return server.verdict();
    }

    static std::vector<uint8_t> bytesOf (const std::string& text) { return {text.begin(), text.end()}; }

    TempDir dir;
    std::string recordFile = dir.path ("record");
    std::string udcFile = dir.path ("UDC");
    FakeClock clock;
    ScriptedHost host{clock, recordFile, udcFile};
};

std::vector<std::string> sentOf (std::initializer_list<std::string> reports)
{
    return reports;
}

std::vector<std::string> fullExchange()
{
    std::vector<std::string> sent;

    for (const auto& exchanged : two::exchange)
        sent.push_back (exchanged.first);

    return sent;
}

std::vector<std::string> concat (std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

struct FaultCase
{
    const char* name;
    std::string fault;
    std::vector<std::string> sent;    // what the host sends (as a host does after that answer)
    std::vector<std::string> answers; // what it gets back
    std::vector<std::string> verdictLines;
    std::string udcWhenClosed; // "" when the node is never closed
    std::string udcWhenOpened; // "" when it is never opened again
};

class ServingFaults : public Serving, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P (ServingFaults, HappenAtTheirReport)
{
    const auto& c = GetParam();
    ServeOptions options;

    if (!c.fault.empty())
    {
        ASSERT_TRUE (parseFault (c.fault, options.fault));
    }

    host.opensToFail = c.udcWhenOpened.empty() ? 0 : 3; // the node takes a while to come back
    const std::string verdict = serve (c.sent, options);

    std::vector<std::string> expectedAnswers;

    for (const auto& a : c.answers)
        expectedAnswers.push_back (line (a));

    EXPECT_EQ (host.answers, expectedAnswers);

    // Every report is in the record before its answer goes out.
    EXPECT_EQ (host.recordedWhenAnswered, host.readWhenAnswered);

    const bool unplugged = c.fault.rfind ("unplug", 0) == 0;
    const auto recorded = readLines (recordFile);
    const auto sentCount = unplugged ? options.fault.report : c.sent.size();
    ASSERT_EQ (recorded.size(), sentCount);

    for (std::size_t i = 0; i < sentCount; ++i)
        EXPECT_EQ (recorded[i], line (c.sent[i])) << "record line " << i + 1;

    for (const auto& expectedLine : c.verdictLines)
        EXPECT_NE (("\n" + verdict).find ("\n" + expectedLine + "\n"), std::string::npos)
            << expectedLine << " not in\n"
            << verdict;

    EXPECT_EQ (host.udcWhenClosed, c.udcWhenClosed);
    EXPECT_EQ (host.udcWhenOpened, c.udcWhenOpened);
    EXPECT_FALSE (host.readWhileClosed);

    if (!c.udcWhenClosed.empty())
    {
        EXPECT_EQ (host.recordedWhenClosed, options.fault.report);
    }

    if (!c.udcWhenOpened.empty())
    {
        EXPECT_GE (host.openedAt - host.closedAt, 1000);
        EXPECT_EQ (host.openAttempts, 4);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (
    Faults, ServingFaults,
    ::testing::Values (
        FaultCase{"None", "", fullExchange(),
                  {"f8 00", "f9 00", "f9 26", "fb 3d", "f9 3d", "fb 64", "f7 28", "f7 50", "fc 64"},
                  {"reports=9", "sections_ok=1,2", "completed=yes", "faults=0", "mode=mixer"}, "", ""},
        // The host waits in vain for the answer to its first data report, then asks for the status.
        FaultCase{"NoAnswer", "noanswer@3", sentOf ({two::header, two::start1, two::data1a, two::status, two::status}),
                  {"f8 00", "f9 00"},
                  {"reports=5", "completed=no", "faults=0", "injected=noanswer@3"}, "", ""},
        // A start answered 0xfa: the host skips section 1.
        FaultCase{"WrongCodeAtStart", "wrongcode@2",
                  sentOf ({two::header, two::start1, two::start2, two::data2, two::status, two::status, two::status}),
                  {"f8 00", "fa 00", "f9 00", "fb 26", "f7 28", "f7 50", "fc 64"},
                  {"sections_ok=2", "completed=yes", "faults=0", "injected=wrongcode@2"}, "", ""},
        // A last data report answered 0xfa: the host leaves for the status phase.
        FaultCase{"WrongCodeAtLastData", "wrongcode@4",
                  sentOf ({two::header, two::start1, two::data1a, two::data1b, two::status, two::status, two::status}),
                  {"f8 00", "f9 00", "f9 26", "fa 00", "f7 28", "f7 50", "fc 64"},
                  {"sections_ok=1", "faults=0", "injected=wrongcode@4"}, "", ""},
        // Report 3 is recorded, then the gadget is unbound; nothing more is read.
        FaultCase{"Unplug", "unplug@3", fullExchange(),
                  {"f8 00", "f9 00"},
                  {"reports=3", "completed=no", "faults=0", "injected=unplug@3", "udc_failures=0"}, "\n", ""},
        // Unbound at report 3, bound again, and a fresh mixer takes the host's new update.
        FaultCase{"Replug", "replug@3", concat (sentOf ({two::header, two::start1, two::data1a}), fullExchange()),
                  {"f8 00", "f9 00", "f8 00", "f9 00", "f9 26", "fb 3d", "f9 3d", "fb 64", "f7 28", "f7 50", "fc 64"},
                  {"reports=12", "sessions=2", "sections_ok=1,2", "completed=yes", "faults=0", "injected=replug@3",
                   "udc_failures=0"},
                  "\n", "dummy_udc.0\n"}),
    [] (const auto& p) { return std::string (p.param.name); });
// clang-format on

// The gadget goes away in the middle of section 1 and comes back; the host
// starts over.
TEST_F (Serving, FailedReadsArePacedAndTheNodeIsOpenedAfresh)
{
    for (const auto& text : {two::header, two::start1, two::data1a})
    {
        const auto bytes = report (text);
        host.script.push_back ({{bytes.begin(), bytes.end()}, 0});
    }

    for (int i = 0; i < 5; ++i)
        host.script.push_back ({{}, EIO});

    const std::string verdict = serve (fullExchange());

    EXPECT_EQ (clock.sleeps, (std::vector<int>{100, 100, 100, 100, 100}));
    EXPECT_EQ (host.openAttempts, 5);
    EXPECT_EQ (host.answers.size(), 12u);

    for (const auto& expectedLine :
         {"reports=12", "sessions=2", "completed=yes", "faults=0", "read_failures=5"})
        EXPECT_NE (("\n" + verdict).find ("\n" + std::string (expectedLine) + "\n"), std::string::npos)
            << expectedLine << " not in\n"
            << verdict;
}

TEST_F (Serving, PassiveRecordsReportsOfAnyLengthAndNeverAnswers)
{
    ServeOptions options;
    options.passive = true;

    for (const auto& text : {"02", "0102030405060708"})
        host.script.push_back ({hexBytes (text), 0});

    const std::string verdict = serve ({two::header}, options);

    EXPECT_EQ (readLines (recordFile),
               (std::vector<std::string>{"02", "0102030405060708", line (two::header)}));
    EXPECT_TRUE (host.answers.empty());
    EXPECT_NE (verdict.find ("reports=3\n"), std::string::npos) << verdict;
    EXPECT_NE (verdict.find ("\nmode=passive\n"), std::string::npos) << verdict;
    EXPECT_EQ (verdict.find ("header="), std::string::npos) << verdict;
}

TEST (FaultPlans, ParseKindAtReport)
{
    struct Case
    {
        const char* text;
        bool valid;
        FaultKind kind;
        std::uint64_t report;
    };

    const Case cases[] = {
        {"noanswer@1", true, FaultKind::noAnswer, 1}, {"wrongcode@7", true, FaultKind::wrongCode, 7},
        {"unplug@30", true, FaultKind::unplug, 30},   {"replug@125", true, FaultKind::replug, 125},
        {"noanswer", false, FaultKind::none, 0},      {"@3", false, FaultKind::none, 0},
        {"wrongcode@0", false, FaultKind::none, 0},   {"sometimes@2", false, FaultKind::none, 0},
        {"unplug@3x", false, FaultKind::none, 0},     {"unplug@-1", false, FaultKind::none, 0},
        {"replug@", false, FaultKind::none, 0},       {"NoAnswer@1", false, FaultKind::none, 0},
    };

    for (const auto& c : cases)
    {
        FaultPlan plan;
        EXPECT_EQ (parseFault (c.text, plan), c.valid) << c.text;
        EXPECT_EQ (plan.kind, c.kind) << c.text;
        EXPECT_EQ (plan.report, c.report) << c.text;
    }
}

TEST (HidgLink, OneReadIsOneReportOneWriteOneAnswer)
{
    int ends[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    const int peer = ends[1];

    HidgLink link ("/nonexistent/hidg0");
    link.adopt (ends[0]);

    EXPECT_EQ (link.read (10).kind, ReportLink::Read::Kind::nothing);

    const auto header = report (two::header);
    ASSERT_EQ (::write (peer, header.data(), header.size()), 64);
    ASSERT_EQ (::write (peer, "\x01\x02\x03", 3), 3);

    const auto first = link.read (1000);
    ASSERT_EQ (first.kind, ReportLink::Read::Kind::report);
    EXPECT_EQ (toHex (first.bytes.data(), first.bytes.size()), line (two::header));

    const auto second = link.read (1000);
    ASSERT_EQ (second.kind, ReportLink::Read::Kind::report);
    EXPECT_EQ (toHex (second.bytes.data(), second.bytes.size()), "010203");

    EXPECT_TRUE (link.write (report ("f8 00"), 1000));
    std::uint8_t got[128];
    ASSERT_EQ (::read (peer, got, sizeof got), 64);
    EXPECT_EQ (toHex (got, 64), line ("f8 00"));

    ::close (peer);
    EXPECT_EQ (link.read (1000).kind, ReportLink::Read::Kind::failed);
}

TEST (HidgLink, OpensOnlyWhenTheNodeIsThere)
{
    TempDir dir;
    HidgLink link (dir.path ("hidg0"));
    EXPECT_FALSE (link.open());
    EXPECT_EQ (link.read (0).kind, ReportLink::Read::Kind::failed);

    writeBytes (dir.path ("hidg0"), {});
    EXPECT_TRUE (link.open());
}
} // namespace
