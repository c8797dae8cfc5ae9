#pragma once

#include "update/ScreenState.h"
#include "update/ReplyMailbox.h"
#include "update/TransferReports.h"
#include "update/UpdatePackage.h"

/** Time limits of the update protocol, in milliseconds. Tests shorten them. */
struct TransferTimeouts
{
    int answerMs = 10000;      // after a header, a section start and a status report
    int dataAnswerMs = 180000; // after each data report
    int statusPauseMs = 100;   // between two status reports
};

/** Where the transfer's effects go: the window's worker and the command
    line each provide one. All calls come from the worker thread. */
class TransferHost
{
public:
    virtual ~TransferHost() = default;

    /** Posts screenUpdating at the start, then screenComplete or screenFailed. */
    virtual void postState (ScreenState state) = 0;

    /** The fraction 0.0 to 1.0 that the progress display shows. */
    virtual void setProgress (double progress) = 0;

    /** Sends one 64-byte output report to the mixer. The result is not looked
        at: a report that did not go out shows up as a missing answer. */
    virtual bool sendReport (const OutputReport& report) = 0;

    /** Waits between two status reports; may return early when woken. */
    virtual void pause (int milliseconds) = 0;
};

/** Writes a validated package into the mixer and follows its answers.

    Posts screenUpdating, sends the header and waits for 0xF8; then, for each
    section, reads its data from the package file again at the offsets the
    package record gives and, when it is marked for transfer, sends its start
    and its data in 62-byte chunks; then polls the mixer's status until it
    answers 0xFC. Posts screenComplete when every step succeeded, otherwise
    screenFailed, and returns the same as a flag.

    The whole package is read and checked once more before the header goes
    out, and each section's data again before any of it goes out: a short
    read or a checksum that differs from the one validated at start-up fails
    the update, with nothing sent when the file changed before the transfer
    and before any data of the changed section otherwise, so a package
    changed on disk after it was checked never reaches the mixer's firmware.

    The file is read through one buffer of about readBufferSize bytes (whole
    62-byte chunks, at least one), so memory does not grow with the package.
    A section's data is read once more as it is sent, from the file opened
    for its check, and its checksum is compared again when its last bytes
    are in the buffer, before they go out: a file written to in place while
    a section is sent fails the update before that section is complete.

    A reply emptied by a device removed or selected during the transfer, or by
    a quit, fails the step it answers, a section start included: the mixer
    may have missed a section, so such a run never ends complete. A mixer's
    own answer other than 0xF9 to a section start still skips that section.

    devicePercent is the percentage from the mixer's last data answer; it
    belongs to the caller and is never reset here.
*/
bool runUpdateTransfer (const UpdatePackage& package, const juce::File& packageFile, ReplyMailbox& mailbox,
                        TransferHost& host, double& devicePercent, const TransferTimeouts& timeouts = {},
                        std::size_t readBufferSize = packageReadBufferSize);
