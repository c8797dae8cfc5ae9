#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Hands the mixer's answers from the message thread to the update worker.

    The message thread copies each input report into the reply and signals an
    auto-reset event; the worker waits on the event with a time limit and then
    takes a copy of the reply. The copy on each side is made under a short
    lock, so the worker never reads a half-written reply.

    The worker marks the transfer as started before it sends its first
    report, and the mark stays: one update is possible per run and its result
    is final. From then on every input report wakes the worker, and a device
    removed or selected wakes it with an empty reply (code 0) instead of
    changing the screen. Deciding this on the transfer rather than on the
    screen shown means the header's answer always reaches the worker, even
    when the screen has not switched to the updating state yet; a device
    notification can never replace the updating state before it is shown,
    nor the result before it is shown.

    An emptied reply stays empty for the worker until it takes it: an answer
    of the mixer's that arrives in between is kept as the latest reply, but
    the worker still finds code 0 and the step fails.
*/
class ReplyMailbox
{
public:
    using Reply = std::array<std::uint8_t, 256>;

    ReplyMailbox() noexcept;

    /** Message thread: stores an input report (the first `length` bytes, at
        most 256; the rest of the reply keeps its old bytes; nothing for a
        length of 0) and wakes the worker once a transfer has started. */
    void deliverInput (const std::uint8_t* data, int length) noexcept;

    /** Message thread: a device was removed or another one selected. Once a
        transfer has started, wakes the worker with an empty reply and returns
        true: the caller must not change the screen. Otherwise returns false. */
    bool deviceChanged() noexcept;

    /** Any thread: empties the reply and wakes a waiting worker, which then
        finds no answer. Used when the program quits. */
    void wakeWithEmptyReply() noexcept;

    /** Clears a stale signal; called just before the worker is started. */
    void resetSignal() noexcept;

    /** Worker: waits up to timeoutMs (-1: no limit) for a signal, then copies
        the reply into `out`: all zeros when the reply was emptied on purpose
        (a device removed or selected, or a quit) since the worker last took
        one. False when the time ran out. When given, *emptied tells whether
        the reply was such an emptied one rather than the mixer's answer. */
    bool waitForReply (int timeoutMs, Reply& out, bool* emptied = nullptr) noexcept;

    /** Worker: marks that the transfer has started; the mark is never cleared. */
    void markTransferStarted() noexcept;
    bool hasTransferStarted() const noexcept { return transferStarted.load(); }

    /** A copy of the latest reply, for the message thread's own use. */
    Reply latestReply() const noexcept;

private:
    void clearAndSignal() noexcept;

    mutable juce::SpinLock replyLock;
    Reply reply{};
    bool replyEmptied = false; // guarded by replyLock
    juce::WaitableEvent replyEvent{false};
    std::atomic<bool> transferStarted{false};

    JUCE_DECLARE_NON_COPYABLE (ReplyMailbox)
};
