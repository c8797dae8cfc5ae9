#include "device/NotifyWindow.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace
{
struct QueuedMessage
{
    std::uint32_t message;
    MessageParam wParam;
    MessageLong lParam;
};

/** One window: a queue filled from any thread and drained on the message thread
    by a single asynchronous update, so that messages keep their posting order. */
class LinuxNotifyWindow final : private juce::AsyncUpdater
{
public:
    explicit LinuxNotifyWindow (NotifyWindowProc procToUse)
        : proc (procToUse)
    {
    }

    ~LinuxNotifyWindow() override { cancelPendingUpdate(); }

    /** Called with the registry lock held, so the window cannot be destroyed meanwhile. False when
        the queue is full: a message thread that is held up does not let posters grow it without
        limit. */
    bool post (const QueuedMessage& m)
    {
        {
            const std::lock_guard<std::mutex> lock (queueLock);

            if (queue.size() >= std::size_t (notifyWindowQueueLimit))
                return false;

            queue.push_back (m);
        }

        triggerAsyncUpdate();
        return true;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (queueLock);
        closed = true;
        queue.clear();
    }

private:
    void handleAsyncUpdate() override
    {
        // One message per update: the next update is asked for before the
        // procedure runs, and this object is not touched after it, so the
        // procedure may post again or even destroy this window.
        QueuedMessage m;

        {
            const std::lock_guard<std::mutex> lock (queueLock);

            if (closed || queue.empty())
                return;

            m = queue.front();
            queue.pop_front();

            if (!queue.empty())
                triggerAsyncUpdate();
        }

        proc (this, m.message, m.wParam, m.lParam);
    }

    const NotifyWindowProc proc;
    std::mutex queueLock;
    std::deque<QueuedMessage> queue;
    bool closed = false;
};

struct Registry
{
    std::mutex lock;
    std::map<std::string, NotifyWindowProc> classes;
    std::map<WindowHandle, std::unique_ptr<LinuxNotifyWindow>> windows;
};

Registry& registry()
{
    static Registry r;
    return r;
}

char programModuleAnchor = 0;
} // namespace

ModuleHandle getProgramModuleHandle() noexcept
{
    return &programModuleAnchor;
}

bool registerNotifyWindowClass (const char* className, NotifyWindowProc proc, ModuleHandle module)
{
    if (className == nullptr || *className == 0 || proc == nullptr || module == nullptr)
        return false;

    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    return r.classes.emplace (className, proc).second;
}

bool unregisterNotifyWindowClass (const char* className, ModuleHandle module)
{
    if (className == nullptr || module == nullptr)
        return false;

    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    return r.classes.erase (className) > 0;
}

WindowHandle createNotifyWindow (const char* className, const char* /*title*/, ModuleHandle module)
{
    if (className == nullptr || module == nullptr)
        return nullptr;

    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    auto found = r.classes.find (className);

    if (found == r.classes.end())
        return nullptr;

    auto window = std::make_unique<LinuxNotifyWindow> (found->second);
    WindowHandle handle = window.get();
    r.windows.emplace (handle, std::move (window));
    return handle;
}

bool destroyNotifyWindow (WindowHandle window)
{
    std::unique_ptr<LinuxNotifyWindow> owned;

    {
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.lock);
        auto found = r.windows.find (window);

        if (found == r.windows.end())
            return false;

        owned = std::move (found->second);
        r.windows.erase (found);
    }

    // Deleted on the calling (message) thread, outside the registry lock: no
    // poster can reach it any more, and its pending update is cancelled.
    owned->close();
    return true;
}

bool postNotifyMessage (WindowHandle window, std::uint32_t message, MessageParam wParam, MessageLong lParam)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.lock);
    auto found = r.windows.find (window);

    if (found == r.windows.end())
        return false;

    return found->second->post ({message, wParam, lParam});
}

MessageLong defaultNotifyWindowProc (WindowHandle, std::uint32_t, MessageParam, MessageLong)
{
    return 0;
}
