// The quit signals: blocked in every thread from the start of main, and each
// one sent to the process turned into one call on the message thread while a
// watcher lives; kept pending, harmless, while none does.

#include "app/QuitSignals.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

class QuitSignalsTest : public ::testing::Test
{
protected:
    void SetUp() override { discardPending(); }
    void TearDown() override { discardPending(); }

    /** Takes back whatever a test left pending, so that no signal reaches the next one. */
    static void discardPending()
    {
        sigset_t set;
        sigemptyset (&set);

        for (const int signal : quitSignals)
            sigaddset (&set, signal);

        const timespec noWait{};

        while (sigtimedwait (&set, nullptr, &noWait) > 0)
        {
        }
    }

    static bool isPending (int signal)
    {
        sigset_t pending;
        sigpending (&pending);
        return sigismember (&pending, signal) == 1;
    }

    std::function<void()> recorder()
    {
        return [this] { calls.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread()); };
    }

    /** One entry per call of onQuit: whether it ran on the message thread. */
    std::vector<bool> calls;
};

TEST_F (QuitSignalsTest, EachQuitSignalCallsOnQuitOnceOnTheMessageThread)
{
    QuitSignals::Watcher watcher (recorder());

    for (const int signal : quitSignals)
    {
        SCOPED_TRACE (strsignal (signal));
        calls.clear();
        ASSERT_EQ (::kill (::getpid(), signal), 0);

        EXPECT_TRUE (pumpUntil ([this] { return !calls.empty(); }));
        pumpFor (20);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_TRUE (calls[0]);
        EXPECT_FALSE (isPending (signal));
    }

    // Three different signals at once are three requests.
    calls.clear();

    for (const int signal : quitSignals)
        ASSERT_EQ (::kill (::getpid(), signal), 0);

    EXPECT_TRUE (pumpUntil ([this] { return calls.size() >= 3; }));
    pumpFor (20);
    EXPECT_EQ (calls, std::vector<bool> (3, true));
}

TEST_F (QuitSignalsTest, ASignalSentBeforeTheWatcherExistsIsDeliveredOnceItDoes)
{
    ASSERT_EQ (::kill (::getpid(), SIGTERM), 0);
    ASSERT_TRUE (isPending (SIGTERM));

    QuitSignals::Watcher watcher (recorder());

    EXPECT_TRUE (pumpUntil ([this] { return !calls.empty(); }));
    pumpFor (20);
    EXPECT_EQ (calls, std::vector<bool>{true});
}

TEST_F (QuitSignalsTest, WithoutAWatcherASignalNeitherEndsTheProcessNorCallsAnything)
{
    {
        QuitSignals::Watcher watcher (recorder());
    }

    // The default action of each of these ends the process: still running
    // here means they are blocked.
    for (const int signal : quitSignals)
        ASSERT_EQ (::kill (::getpid(), signal), 0);

    pumpFor (50);
    EXPECT_TRUE (calls.empty());

    for (const int signal : quitSignals)
        EXPECT_TRUE (isPending (signal)) << strsignal (signal);

    // They wait for the next watcher.
    QuitSignals::Watcher next (recorder());
    EXPECT_TRUE (pumpUntil ([this] { return calls.size() >= 3; }));
}

TEST_F (QuitSignalsTest, OnQuitMayEndItsWatcherAndLeavesTheRestPending)
{
    ASSERT_EQ (::kill (::getpid(), SIGTERM), 0);
    ASSERT_EQ (::kill (::getpid(), SIGINT), 0);

    std::unique_ptr<QuitSignals::Watcher> watcher;
    watcher = std::make_unique<QuitSignals::Watcher> (
        [this, &watcher]
        {
            calls.push_back (true);
            watcher.reset();
        });

    EXPECT_TRUE (pumpUntil ([this] { return !calls.empty(); }));
    pumpFor (20);
    EXPECT_EQ (calls.size(), 1u);
    EXPECT_EQ (watcher, nullptr);
    EXPECT_EQ (int (isPending (SIGTERM)) + int (isPending (SIGINT)), 1);
}

TEST_F (QuitSignalsTest, ThreadsStartedAfterTheBlockInheritIt)
{
    // The suite's main blocked the signals before any thread started.
    sigset_t blocked;
    sigemptyset (&blocked);
    int result = -1;

    std::thread worker ([&] { result = pthread_sigmask (SIG_BLOCK, nullptr, &blocked); });
    worker.join();

    ASSERT_EQ (result, 0);

    for (const int signal : quitSignals)
        EXPECT_EQ (sigismember (&blocked, signal), 1) << strsignal (signal);
}
} // namespace
