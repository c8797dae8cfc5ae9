// The executable as the test stage's scripts run it: expect and check on
// package files, usage errors, and serve --passive on a FIFO standing in for
// the node, stopped with SIGTERM.

#include "HandPackage.h"
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so that the tool runs with the test process's environment.
extern char** environ;

namespace
{
using namespace usbvm::test;

// Starts the tool with the given arguments, with stdout and stderr going to files, and returns
// without waiting. Returns -1 when posix_spawn fails.
pid_t start (const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile)
{
    std::vector<std::string> argv{KTRQ4_USBVM_MIXER_PATH};
    argv.insert (argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;

    // These pointers point into argv's strings, so argv must stay alive until posix_spawn returns.
    for (auto& arg : argv)
        pointers.push_back (arg.data());

    // The argument vector must end with a null pointer.
    pointers.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The files are truncated, so a run that reuses the same paths starts with empty output.
    posix_spawn_file_actions_addopen (&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = -1;
    const int failed = posix_spawn (&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawn returns an error number rather than setting errno, so only zero counts as
    // success.
    return failed == 0 ? pid : -1;
}

// Polls every 10 ms until done() or the time is up.
bool waitUntil (const std::function<bool()>& done, int milliseconds = 10000)
{
    // done() is checked before the deadline, so a condition that is already true succeeds even
    // with a zero limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return true;
}

// The exit status, or -1 when it did not end in time (it is then killed).
int waitForExit (pid_t pid)
{
    int status = 0;

    // With WNOHANG, waitpid returns 0 while the child still runs and returns its pid once it has
    // been reaped.
    if (!waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }))
    {
        kill (pid, SIGKILL);
        // The blocking wait reaps the killed child so that it does not stay a zombie.
        waitpid (pid, &status, 0);
        return -1;
    }

    // A child ended by a signal also yields -1, just like one that timed out.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

struct Finished
{
    // This stays -1 when the spawn failed.
    int exitCode = -1;
    std::string out, err;
};

class Tool : public ::testing::Test
{
protected:
    // Runs the tool to completion. Every run writes to the same out and err files, so a later run
    // replaces an earlier run's output.
    Finished run (const std::vector<std::string>& args)
    {
        Finished finished;
        const pid_t pid = start (args, dir.path ("out"), dir.path ("err"));
        EXPECT_GT (pid, 0);

        // After a failed spawn there is nothing to wait for, but the output files are still read.
        if (pid > 0)
            finished.exitCode = waitForExit (pid);

        finished.out = readText (dir.path ("out"));
        finished.err = readText (dir.path ("err"));
        return finished;
    }

    // A cutTo of 0 keeps the whole 484-byte package. Any other value truncates it, for example to
    // 450, inside section 10's data and CRC.
    std::string package (std::size_t cutTo = 0)
    {
        auto bytes = handPackage();

        if (cutTo != 0)
            bytes.resize (cutTo);

        writeBytes (dir.path ("package.upd"), bytes);
        return dir.path ("package.upd");
    }

    std::string record (const std::vector<std::string>& lines)
    {
        std::string text;

        for (const auto& l : lines)
            text += l + "\n";

        writeBytes (dir.path ("record"), std::vector<std::uint8_t> (text.begin(), text.end()));
        return dir.path ("record");
    }

    TempDir dir;
};

TEST_F (Tool, ExpectPrintsTheHostsReports)
{
    const auto finished = run ({"expect", package()});
    std::string expected;

    for (const auto& l : handPackageReports)
        expected += l + "\n";

    EXPECT_EQ (finished.exitCode, 0) << finished.err;
    EXPECT_EQ (finished.out, expected);
}

TEST_F (Tool, ExpectRefusesAPackageItCannotRead)
{
    // Section 10's 63 data bytes and 2-byte CRC start at 419 and would end at 484, which is past
    // 450, hence the message checked below.
    const auto truncated = run ({"expect", package (450)});
    EXPECT_EQ (truncated.exitCode, 2);
    EXPECT_TRUE (truncated.out.empty());
    EXPECT_NE (truncated.err.find ("section 10: 63 data bytes and CRC at offset 419 run past the end"),
               std::string::npos)
        << truncated.err;

    const auto missing = run ({"expect", dir.path ("absent.upd")});
    EXPECT_EQ (missing.exitCode, 2);
    EXPECT_NE (missing.err.find ("cannot open"), std::string::npos) << missing.err;
}

TEST_F (Tool, CheckHoldsARecordAgainstThePackage)
{
    auto lines = handPackageReports;
    // handPackageReports already ends with f2, so this record carries one more f2 than expected
    // and must still pass.
    lines.push_back (line ("f2"));
    const auto good = run ({"check", record (lines), package()});
    EXPECT_EQ (good.exitCode, 0) << good.out;

    lines[2] = line ("f3 01 616264");
    const auto bad = run ({"check", record (lines), package()});
    EXPECT_EQ (bad.exitCode, 1);
    EXPECT_NE (bad.out.find ("line 3 differs\nexpected: " + handPackageReports[2] +
                             "\nrecorded: " + lines[2] + "\n"),
               std::string::npos)
        << bad.out;
}

TEST_F (Tool, ServeUsageErrors)
{
    // Each case pairs the arguments with text that must appear on stderr. Every case must exit
    // with 2.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"serve", "--record", "r"}, "serve needs --hidg and --record"},
        {{"serve", "--hidg", "h", "--record", "r", "--fault", "unplug@2"}, "--fault unplug needs --udc-file"},
        {{"serve", "--hidg", "h", "--record", "r", "--fault", "sometimes@2"}, "--fault takes"},
        {{"serve", "--hidg", "h", "--record", "r", "--last-code", "fc"},
         "--last-code takes fb or fe, not fc"},
        {{"serve", "--hidg", "h", "--record", "r", "--bogus", "1"}, "unknown option --bogus"},
        {{"serve", "--hidg"}, "--hidg needs a value"},
        {{"flash"}, "unknown command flash"},
    };

    for (const auto& [args, message] : cases)
    {
        const auto finished = run (args);
        EXPECT_EQ (finished.exitCode, 2) << message;
        EXPECT_NE (finished.err.find (message), std::string::npos) << finished.err;
    }
}

TEST_F (Tool, PassiveServeRecordsEachReportAtOnceAndWritesItsVerdictOnSigterm)
{
    const auto node = dir.path ("hidg0");
    ASSERT_EQ (mkfifo (node.c_str(), 0600), 0);
    const auto recordFile = dir.path ("record");
    const auto verdictFile = dir.path ("verdict");
    const auto readyFile = dir.path ("ready");

    const pid_t pid = start ({"serve", "--passive", "--hidg", node, "--record", recordFile, "--verdict",
                              verdictFile, "--ready", readyFile},
                             dir.path ("out"), dir.path ("err"));
    ASSERT_GT (pid, 0);
    // The ready file shows that serve has started, so the FIFO is opened for writing only after
    // that. On timeout, stderr is printed.
    ASSERT_TRUE (waitUntil ([&] { return access (readyFile.c_str(), F_OK) == 0; }))
        << readText (dir.path ("err"));

    // Opening a FIFO write-only blocks until some process has it open for reading.
    const int writer = ::open (node.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE (writer, 0);

    const auto header = report (twoSections::header);
    // The test waits for each line before the next write because a FIFO keeps no report
    // boundaries, and two quick writes could be read as one. The 2-byte write shows that a short
    // report is recorded as received.
    ASSERT_EQ (::write (writer, "\x01\x7f", 2), 2);
    EXPECT_TRUE (waitUntil ([&] { return readLines (recordFile).size() == 1; }));
    ASSERT_EQ (::write (writer, header.data(), header.size()), 64);
    EXPECT_TRUE (waitUntil ([&] { return readLines (recordFile).size() == 2; }));
    ::close (writer);

    // SIGTERM is the normal stop: the tool must exit with 0 and write its verdict.
    ASSERT_EQ (kill (pid, SIGTERM), 0);
    EXPECT_EQ (waitForExit (pid), 0);

    EXPECT_EQ (readLines (recordFile), (std::vector<std::string>{"017f", line (twoSections::header)}));
    const auto verdict = readText (verdictFile);
    // rfind at position 0 checks only the prefix, so the verdict may carry further lines.
    EXPECT_EQ (verdict.rfind ("reports=2\nmode=passive\n", 0), 0u) << verdict;
}
} // namespace
