#include "UpdateTransfer.h"

#include "update/Crc16.h"

#include <cstring>
#include <memory>
#include <new>

using namespace TransferProtocol;

namespace
{
enum class SectionOutcome
{
    sent,  // sent and taken, skipped by its mark, or refused at its start
    failed // the update cannot go on: on to the status phase
};

class Transfer
{
public:
    Transfer (const UpdatePackage& p, const juce::File& f, ReplyMailbox& m, TransferHost& h, double& percent,
              const TransferTimeouts& t)
        : package (p)
        , packageFile (f)
        , mailbox (m)
        , host (h)
        , devicePercent (percent)
        , timeouts (t)
    {
    }

    bool run()
    {
        mailbox.markTransferStarted();
        host.postState (screenUpdating);
        host.setProgress (0.0);

        // The whole package is read and checked once more before the mixer
        // is touched: a file changed on disk since it was judged fails here,
        // with nothing sent, rather than after some sections went out.
        bool ok = packageStillAsJudged() && sendHeader();

        if (ok)
        {
            for (int i = 0; i < PackageFormat::sectionCount && ok; ++i)
                ok = sendSection (i) == SectionOutcome::sent;

            // The status phase follows the tenth section and every failure
            // among the sections; only a refused header skips it.
            ok = pollStatus() && ok;
        }

        host.postState (ok ? screenComplete : screenFailed);
        return ok;
    }

private:
    static bool isStatusAnswer (std::uint8_t code) noexcept
    {
        return code == replyFinished || code == replyWorking;
    }

    bool exchange (const OutputReport& report, int timeoutMs)
    {
        host.sendReport (report);
        const bool got = mailbox.waitForReply (timeoutMs, reply, &replyEmptied);
        lastReportAnswered = got && !replyEmptied;
        return got;
    }

    bool sendHeader()
    {
        return exchange (makeHeaderReport (package), timeouts.answerMs) && reply[0] == replyHeaderTaken;
    }

    // Reads section i's data into a buffer of whole chunks, the bytes past the
    // data 0xFF. False when the buffer cannot be had, the file cannot be
    // opened, or the data read is not the data that was validated.
    bool readSection (int i, std::unique_ptr<std::uint8_t[]>& buffer)
    {
        const auto size = package.sectionSize[i];
        const auto bufferSize = std::size_t (chunkCount (size)) * chunkSize;

        buffer.reset (new (std::nothrow) std::uint8_t[juce::jmax (bufferSize, std::size_t (1))]);

        if (buffer == nullptr)
            return false;

        std::memset (buffer.get(), 0xff, bufferSize);

        juce::FileInputStream stream (packageFile);

        if (stream.failedToOpen() || !stream.setPosition (sectionDataOffset (package, i)))
            return false;

        const auto got = stream.read (buffer.get(), static_cast<int> (size));

        return got == static_cast<int> (size) && crc16 (buffer.get(), size) == package.sectionChecksum[i];
    }

    bool packageStillAsJudged()
    {
        for (int i = 0; i < PackageFormat::sectionCount; ++i)
        {
            std::unique_ptr<std::uint8_t[]> buffer;

            if (!readSection (i, buffer))
                return false;
        }

        return true;
    }

    SectionOutcome sendSection (int i)
    {
        const int number = i + 1;
        std::unique_ptr<std::uint8_t[]> buffer;

        // Every section is read and checked, sent or not.
        if (!readSection (i, buffer))
            return SectionOutcome::failed;

        if (!package.sectionTransfer[i])
            return SectionOutcome::sent;

        if (!exchange (makeSectionStartReport (number), timeouts.answerMs))
            return SectionOutcome::failed;

        // Any answer of the mixer's but 0xF9 to a section start skips that
        // section's data. An empty reply left by a device removed or
        // selected, or by a quit, is no answer of the mixer's: the mixer may
        // be gone or new, so the update cannot be reported complete.
        if (reply[0] != replyContinue)
            return replyEmptied ? SectionOutcome::failed : SectionOutcome::sent;

        const auto chunks = chunkCount (package.sectionSize[i]);

        for (std::uint32_t j = 0; j < chunks; ++j)
        {
            host.setProgress (devicePercent / 100.0);

            if (!exchange (makeDataReport (number, buffer.get(), j), timeouts.dataAnswerMs))
                return SectionOutcome::failed;

            const bool last = j + 1 == chunks;
            const auto code = reply[0];
            const bool taken =
                last ? (code == replySectionTaken || code == replySectionTakenAlt) : code == replyContinue;

            if (!taken)
                return SectionOutcome::failed;

            devicePercent = reply[1];
        }

        return SectionOutcome::sent;
    }

    bool pollStatus()
    {
        // A step that ended without the mixer's answer (a quit, a device
        // change, a time limit) leaves its report unanswered; the mixer may
        // still answer it, once, after the status report has gone out. That
        // answer is not the status answer: it is passed over and the status
        // answer awaited in the time left.
        bool lateAnswerDue = !lastReportAnswered;

        for (;;)
        {
            const auto sentAt = juce::Time::getMillisecondCounter();

            if (!exchange (makeStatusReport(), timeouts.answerMs))
                return false;

            if (lateAnswerDue && !replyEmptied && !isStatusAnswer (reply[0]))
            {
                const auto waited = int (juce::Time::getMillisecondCounter() - sentAt);

                if (!mailbox.waitForReply (juce::jmax (0, timeouts.answerMs - waited), reply, &replyEmptied))
                    return false;
            }

            lateAnswerDue = false;
            const auto code = reply[0];

            if (!isStatusAnswer (code))
                return false;

            host.setProgress (reply[1] / 100.0);
            host.pause (timeouts.statusPauseMs);

            if (code == replyFinished)
                return true;
        }
    }

    const UpdatePackage& package;
    const juce::File packageFile;
    ReplyMailbox& mailbox;
    TransferHost& host;
    double& devicePercent;
    const TransferTimeouts timeouts;
    ReplyMailbox::Reply reply{};
    bool replyEmptied = false;
    bool lastReportAnswered = true; // whether the last report's wait ended with the mixer's answer
};
} // namespace

bool runUpdateTransfer (const UpdatePackage& package, const juce::File& packageFile, ReplyMailbox& mailbox,
                        TransferHost& host, double& devicePercent, const TransferTimeouts& timeouts)
{
    return Transfer (package, packageFile, mailbox, host, devicePercent, timeouts).run();
}
