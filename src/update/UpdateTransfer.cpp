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
              const TransferTimeouts& t, std::size_t readBufferSize)
        : package (p)
        , packageFile (f)
        , mailbox (m)
        , host (h)
        , devicePercent (percent)
        , timeouts (t)
        , chunksPerFill (juce::jmax (std::size_t (1), readBufferSize / chunkSize))
        , bufferSize (chunksPerFill * chunkSize)
        , buffer (new (std::nothrow) std::uint8_t[bufferSize])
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
        bool ok = buffer != nullptr && packageStillAsJudged() && sendHeader();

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

    // Reads count bytes of the package file into the buffer; false when the
    // file ends first.
    bool fill (juce::FileInputStream& stream, std::size_t count)
    {
        for (std::size_t got = 0; got < count;)
        {
            const int n = stream.read (buffer.get() + got, static_cast<int> (count - got));

            if (n <= 0)
                return false;

            got += std::size_t (n);
        }

        return true;
    }

    // Whether section i's data, read through the buffer from where the
    // package record puts it, still has the checksum validated at start-up.
    bool sectionMatches (juce::FileInputStream& stream, int i)
    {
        if (!stream.setPosition (sectionDataOffset (package, i)))
            return false;

        std::uint16_t crc = 0;

        for (std::size_t left = package.sectionSize[i]; left > 0;)
        {
            const auto n = juce::jmin (left, bufferSize);

            if (!fill (stream, n))
                return false;

            crc = crc16Update (crc, buffer.get(), n);
            left -= n;
        }

        return crc == package.sectionChecksum[i];
    }

    bool packageStillAsJudged()
    {
        juce::FileInputStream stream (packageFile);

        if (stream.failedToOpen())
            return false;

        for (int i = 0; i < PackageFormat::sectionCount; ++i)
            if (!sectionMatches (stream, i))
                return false;

        return true;
    }

    SectionOutcome sendSection (int i)
    {
        const int number = i + 1;

        // Opened again for every section, so that a file removed or replaced
        // since the last one is seen; every section is read and checked, sent
        // or not, before any of its data goes out.
        juce::FileInputStream stream (packageFile);

        if (stream.failedToOpen() || !sectionMatches (stream, i))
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

        // The data is read once more from the same open file as it goes out,
        // a buffer of whole chunks at a time, the bytes past the section's end
        // 0xFF. The checksum over the bytes read must match again once the
        // last of them are in the buffer, before any of them goes out: a file
        // written to in place since the check above never completes the
        // section in the mixer.
        if (!stream.setPosition (sectionDataOffset (package, i)))
            return SectionOutcome::failed;

        const auto size = package.sectionSize[i];
        const auto chunks = chunkCount (size);
        std::size_t left = size;
        std::uint16_t crc = 0;

        for (std::uint32_t j = 0; j < chunks; ++j)
        {
            const auto inFill = static_cast<std::uint32_t> (j % chunksPerFill);

            if (inFill == 0)
            {
                const auto n = juce::jmin (left, bufferSize);

                if (!fill (stream, n))
                    return SectionOutcome::failed;

                std::memset (buffer.get() + n, 0xff, bufferSize - n);
                crc = crc16Update (crc, buffer.get(), n);
                left -= n;

                if (left == 0 && crc != package.sectionChecksum[i])
                    return SectionOutcome::failed;
            }

            host.setProgress (devicePercent / 100.0);

            if (!exchange (makeDataReport (number, buffer.get(), inFill), timeouts.dataAnswerMs))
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
    const std::size_t chunksPerFill;        // chunks the buffer holds
    const std::size_t bufferSize;           // chunksPerFill whole chunks
    std::unique_ptr<std::uint8_t[]> buffer; // every read of the package file goes through it
    ReplyMailbox::Reply reply{};
    bool replyEmptied = false;
    bool lastReportAnswered = true; // whether the last report's wait ended with the mixer's answer
};
} // namespace

bool runUpdateTransfer (const UpdatePackage& package, const juce::File& packageFile, ReplyMailbox& mailbox,
                        TransferHost& host, double& devicePercent, const TransferTimeouts& timeouts,
                        std::size_t readBufferSize)
{
    return Transfer (package, packageFile, mailbox, host, devicePercent, timeouts, readBufferSize).run();
}
