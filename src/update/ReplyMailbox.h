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

    The worker marks the mailbox as running for the whole transfer, before it
    sends its first report. While it runs, every input report wakes it, and a
    device removed or selected wakes it with an empty reply (code 0) instead
    of changing the screen. Deciding this on the transfer rather than on the
    screen shown means the header's answer always reaches the worker, even
    when the screen has not switched to the updating state yet, or a device
    notification replaced that state before it was shown.
*/
class ReplyMailbox
{
public:
    using Reply = std::array<std::uint8_t, 256>;

    ReplyMailbox() noexcept;

    /** Message thread: stores an input report (the first `length` bytes, at
        most 256; the rest of the reply keeps its old bytes; nothing for a
        length of 0) and wakes the worker while a transfer runs. */
    void deliverInput (const std::uint8_t* data, int length) noexcept;

    /** Message thread: a device was removed or another one selected. While a
        transfer runs, wakes the worker with an empty reply and returns true:
        the caller must not change the screen. Otherwise returns false. */
    bool deviceChanged() noexcept;

    /** Any thread: empties the reply and wakes a waiting worker, which then
        finds no answer. Used when the program quits. */
    void wakeWithEmptyReply() noexcept;

    /** Clears a stale signal; called just before the worker is started. */
    void resetSignal() noexcept;

    /** Worker: waits up to timeoutMs (-1: no limit) for a signal, then copies
        the reply into `out`. False when the time ran out. When given,
        *emptied is set to whether the reply was emptied on purpose (a device
        removed or selected, or a quit) since the last reply was taken, rather
        than being the mixer's own answer. */
    bool waitForReply (int timeoutMs, Reply& out, bool* emptied = nullptr) noexcept;

    /** Worker: marks the start and the end of a transfer. */
    void setTransferRunning (bool running) noexcept;
    bool isTransferRunning() const noexcept { return transferRunning.load(); }

    /** A copy of the latest reply, for the message thread's own use. */
    Reply latestReply() const noexcept;

private:
    void clearAndSignal() noexcept;

    mutable juce::SpinLock replyLock;
    Reply reply{};
    bool replyEmptied = false; // guarded by replyLock
    juce::WaitableEvent replyEvent{false};
    std::atomic<bool> transferRunning{false};

    JUCE_DECLARE_NON_COPYABLE (ReplyMailbox)
};
