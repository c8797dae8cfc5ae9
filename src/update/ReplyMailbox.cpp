/*
 * Message-thread calls store into the reply under replyLock and then signal replyEvent, and the
 * worker's waitForReply takes the signal, resets it and copies the reply under the same lock.
 * replyEmptied is set only by clearAndSignal and cleared only by waitForReply, so an emptied reply
 * beats any report delivered before the worker takes it.
 */
#include "ReplyMailbox.h"

#include <cstring>

ReplyMailbox::ReplyMailbox() noexcept = default;

void ReplyMailbox::deliverInput (const std::uint8_t* data, int length) noexcept
{
    // Length is clamped to 0..256: a length of 300 copies 256 bytes, and a negative one copies
    // nothing.
    const auto count = static_cast<std::size_t> (juce::jlimit (0, int (reply.size()), length));

    if (count == 0 || data == nullptr)
        return;

    {
        const juce::SpinLock::ScopedLockType lock (replyLock);
        std::memcpy (reply.data(), data, count);
    }

    // Before the transfer starts, a report is stored for latestReply but does not wake the worker.
    if (transferStarted.load())
        replyEvent.signal();
}

bool ReplyMailbox::deviceChanged() noexcept
{
    if (!transferStarted.load())
        return false;

    clearAndSignal();
    return true;
}

void ReplyMailbox::wakeWithEmptyReply() noexcept
{
    clearAndSignal();
}

void ReplyMailbox::clearAndSignal() noexcept
{
    {
        const juce::SpinLock::ScopedLockType lock (replyLock);
        reply.fill (0);
        replyEmptied = true;
    }

    replyEvent.signal();
}

void ReplyMailbox::resetSignal() noexcept
{
    replyEvent.reset();
}

bool ReplyMailbox::waitForReply (int timeoutMs, Reply& out, bool* emptied) noexcept
{
    if (!replyEvent.wait (timeoutMs))
        return false;

    // One answer per report: a signal that raced in while this one was being
    // taken belongs to the same answer and must not stand for the next one.
    replyEvent.reset();

    const juce::SpinLock::ScopedLockType lock (replyLock);

    if (replyEmptied)
        out.fill (0);
    else
        out = reply;

    if (emptied != nullptr)
        *emptied = replyEmptied;

    replyEmptied = false;
    return true;
}

void ReplyMailbox::markTransferStarted() noexcept
{
    transferStarted.store (true);
}

ReplyMailbox::Reply ReplyMailbox::latestReply() const noexcept
{
    const juce::SpinLock::ScopedLockType lock (replyLock);
    return reply;
}
