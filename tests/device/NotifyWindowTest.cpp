// The notification window: posted from any thread, handled on the message
// thread one by one in posting order; nothing after the window is destroyed.

#include "DeviceTestSupport.h"

#include "device/NotifyWindow.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// One entry per message the procedure handled, with whether it ran on the message thread, so the
// tests can check the order, the content and the thread of each delivery.
struct Received
{
    std::uint32_t message;
    MessageParam wParam;
    bool onMessageThread;
};

// Shared by every test: SetUp clears it, recordingProc appends to it, and the tests read it only
// after pumpUntil or pumpFor has let the message thread handle what was posted.
std::vector<Received> received;
// A test sets this so that the procedure destroys that window when it handles 0x999; it is reset
// to null after one destruction, so a later 0x999 destroys nothing.
WindowHandle windowToDestroy = nullptr;

MessageLong recordingProc (WindowHandle window, std::uint32_t message, MessageParam wParam,
                           MessageLong lParam)
{
    // Recorded before anything else, so the message that leads to the window's destruction is
    // itself in the record.
    received.push_back ({message, wParam, juce::MessageManager::getInstance()->isThisTheMessageThread()});

    if (message == 0x999 && windowToDestroy != nullptr)
    {
        destroyNotifyWindow (windowToDestroy);
        windowToDestroy = nullptr;
    }

    return defaultNotifyWindowProc (window, message, wParam, lParam);
}

class NotifyWindowTest : public ::testing::Test
{
protected:
    // The ASSERTs end SetUp early, so a test body never runs without a registered class and a live
    // window.
    void SetUp() override
    {
        received.clear();
        module = getProgramModuleHandle();
        ASSERT_NE (module, nullptr);
        ASSERT_TRUE (registerNotifyWindowClass ("TEST_SINK", &recordingProc, module));
        window = createNotifyWindow ("TEST_SINK", "TEST_SINK", module);
        ASSERT_NE (window, nullptr);
    }

    // The window goes before its class; tests that destroy the window themselves create a new one
    // so this still has a live window to destroy.
    void TearDown() override
    {
        destroyNotifyWindow (window);
        unregisterNotifyWindowClass ("TEST_SINK", module);
    }

    ModuleHandle module = nullptr;
    WindowHandle window = nullptr;
};

TEST_F (NotifyWindowTest, MessagesFromAnotherThreadArriveInPostingOrderOnTheMessageThread)
{
    constexpr int count = 2000;
    std::thread poster (
        [this]
        {
            for (int i = 0; i < count; ++i)
                postNotifyMessage (window, 0x401 + std::uint32_t (i % 3), MessageParam (i), 0);
        });
    // Joined before any pumping, so all 2000 posts are queued before the first is handled; the
    // order seen is the queue's own.
    poster.join();

    ASSERT_TRUE (pumpUntil ([] { return received.size() >= count; }));

    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (received[std::size_t (i)].wParam, MessageParam (i));
        // The message number cycles 0x401, 0x402, 0x403, so a swap of two neighbours shows up in
        // the message as well as in wParam.
        EXPECT_EQ (received[std::size_t (i)].message, 0x401 + std::uint32_t (i % 3));
        EXPECT_TRUE (received[std::size_t (i)].onMessageThread);
    }
}

TEST_F (NotifyWindowTest, TwoPostingThreadsKeepEachOnesOrder)
{
    constexpr int perThread = 1000;
    auto post = [this] (std::uint32_t message)
    {
        for (int i = 0; i < perThread; ++i)
            postNotifyMessage (window, message, MessageParam (i), 0);
    };
    std::thread a (post, 0x401u), b (post, 0x402u);
    a.join();
    b.join();

    ASSERT_TRUE (pumpUntil ([] { return received.size() >= 2 * perThread; }));
    // The posting threads may interleave freely; only each thread's own order must hold. next[0]
    // follows 0x401 and next[1] follows 0x402; for example, the third 0x402 handled must carry
    // wParam 2.
    MessageParam next[2] = {0, 0};

    for (auto& r : received)
        EXPECT_EQ (r.wParam, next[r.message - 0x401]++);
}

TEST_F (NotifyWindowTest, DestroyedWindowDropsQueuedMessagesAndRefusesNewOnes)
{
    postNotifyMessage (window, 0x401, 1, 0);
    ASSERT_TRUE (destroyNotifyWindow (window));

    EXPECT_FALSE (postNotifyMessage (window, 0x401, 2, 0));
    // The 30 ms of pumping give the message posted before the destruction time to arrive, had it
    // not been dropped.
    pumpFor (30);
    EXPECT_TRUE (received.empty());

    // A new window so that TearDown has one to destroy.
    window = createNotifyWindow ("TEST_SINK", "TEST_SINK", module);
    ASSERT_NE (window, nullptr);
}

TEST_F (NotifyWindowTest, AProcedureMayDestroyItsOwnWindow)
{
    windowToDestroy = window;
    postNotifyMessage (window, 0x999, 0, 0);
    postNotifyMessage (window, 0x401, 1, 0);
    // The first wait lasts until 0x999 has been handled; the 30 ms after it would let the queued
    // 0x401 arrive if the destroyed window still delivered it.
    pumpUntil ([] { return !received.empty(); });
    pumpFor (30);

    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].message, 0x999u);
    // The procedure destroyed the old window and already reset windowToDestroy, so only a new
    // window is needed for TearDown.
    window = createNotifyWindow ("TEST_SINK", "TEST_SINK", module);
}

#if !defined(_WIN32)
// A message thread that is held up: posts beyond the window's limit fail,
// and the ones taken are all delivered, in order. (Windows bounds its posted
// messages itself.)
TEST_F (NotifyWindowTest, AFullQueueRefusesPostsUntilItIsDrained)
{
    // Nothing is pumped while posting, so the queue fills and the last five posts find it full.
    const int posted = notifyWindowQueueLimit + 5;
    int taken = 0;

    for (int i = 0; i < posted; ++i)
        taken += postNotifyMessage (window, 0x403, MessageParam (i), 0) ? 1 : 0;

    EXPECT_EQ (taken, notifyWindowQueueLimit);
    ASSERT_TRUE (pumpUntil ([] { return received.size() >= std::size_t (notifyWindowQueueLimit); }));
    pumpFor (30);
    ASSERT_EQ (received.size(), std::size_t (notifyWindowQueueLimit));
    // The last delivered wParam is limit − 1: the posts taken are the first ones, and the five
    // refused are the last.
    EXPECT_EQ (received.back().wParam, MessageParam (notifyWindowQueueLimit - 1));

    EXPECT_TRUE (postNotifyMessage (window, 0x403, 1, 0));
}
#endif

// A namespace-level counter, so the test resets it before use.
int otherProcCalls = 0;

MessageLong otherProc (WindowHandle window, std::uint32_t message, MessageParam wParam, MessageLong lParam)
{
    ++otherProcCalls;
    return defaultNotifyWindowProc (window, message, wParam, lParam);
}

// A class is registered once: a second registration under its name fails and
// leaves its procedure in place, so messages still reach the first; a class
// without a procedure, or one never registered, makes no window; a post to no
// window is refused and delivers nothing.
TEST_F (NotifyWindowTest, AClassKeepsItsFirstProcedureAndBadRequestsMakeNothing)
{
    otherProcCalls = 0;
    EXPECT_FALSE (registerNotifyWindowClass ("TEST_SINK", &otherProc, module));
    // A window of the class made after the failed second registration; its message is expected in
    // received, i.e. at recordingProc.
    auto* second = createNotifyWindow ("TEST_SINK", "second", module);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (postNotifyMessage (second, 0x402, 7, 0));
    EXPECT_TRUE (pumpUntil ([] { return !received.empty(); }));
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].wParam, MessageParam (7));
    EXPECT_EQ (otherProcCalls, 0);
    destroyNotifyWindow (second);

    EXPECT_FALSE (registerNotifyWindowClass ("OTHER", nullptr, module));
    EXPECT_EQ (createNotifyWindow ("OTHER", "x", module), nullptr);
    EXPECT_EQ (createNotifyWindow ("NO_SUCH_CLASS", "x", module), nullptr);

    // Only the one message posted to the second window may be in received after this.
    EXPECT_FALSE (postNotifyMessage (nullptr, 0x401, 0, 0));
    pumpFor (30);
    EXPECT_EQ (received.size(), 1u);
}
} // namespace
