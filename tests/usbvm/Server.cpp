/*
 * Serves a host over a ReportLink: each output report read is written to the record descriptor as
 * a hex line, passed to the MixerModel and answered, unless passive mode or the one planned fault
 * says otherwise. run loops until stopRequested, and handle records, counts and routes each
 * report. unbind, replug and pause carry out the gadget faults through the UDC file. The silent,
 * unplugged and injected flags and the failure counters last across reports and end up in verdict.
 */
#include "Server.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace usbvm
{
namespace
{
// Retries on EINTR until the whole text is written; a zero-byte write or any other error returns
// false.
bool writeAll (int fd, const std::string& text)
{
    std::size_t done = 0;

    while (done < text.size())
    {
        const ssize_t written = ::write (fd, text.data() + done, text.size() - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        done += static_cast<std::size_t> (written);
    }

    return true;
}
} // namespace

bool parseFault (const std::string& text, FaultPlan& plan)
{
    const auto at = text.find ('@');

    // Needs an '@' with at least one character after it; the first '@' splits the kind from the
    // number.
    if (at == std::string::npos || at + 1 >= text.size())
        return false;

    const std::string kind = text.substr (0, at);
    const std::string number = text.substr (at + 1);

    // Digits only, and at most 18 of them, so stoull cannot overflow and no sign or suffix gets
    // through.
    if (number.find_first_not_of ("0123456789") != std::string::npos || number.size() > 18)
        return false;

    // Filled in a local so that plan stays unchanged on every false return.
    FaultPlan parsed;
    parsed.report = std::stoull (number);

    // Kinds are matched case-sensitively, so "NoAnswer" is rejected.
    if (kind == "noanswer")
        parsed.kind = FaultKind::noAnswer;
    else if (kind == "wrongcode")
        parsed.kind = FaultKind::wrongCode;
    else if (kind == "unplug")
        parsed.kind = FaultKind::unplug;
    else if (kind == "replug")
        parsed.kind = FaultKind::replug;
    else
        return false;

    // Report numbers start at 1 because handle compares them with received after incrementing it.
    if (parsed.report == 0)
        return false;

    plan = parsed;
    return true;
}

std::string faultName (FaultKind kind)
{
    switch (kind)
    {
        case FaultKind::noAnswer:
            return "noanswer";
        case FaultKind::wrongCode:
            return "wrongcode";
        case FaultKind::unplug:
            return "unplug";
        case FaultKind::replug:
            return "replug";
        // none breaks out to the "none" below, as does any value outside the enumerators.
        case FaultKind::none:
            break;
    }

    return "none";
}

bool writeUdc (const std::string& udcFile, const std::string& text)
{
    // O_TRUNC makes the text replace whatever the file held, as a shell redirect does.
    const int fd = ::open (udcFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    const bool written = writeAll (fd, text);
    // The descriptor is closed even after a failed write; success needs both the write and the
    // close.
    return (::close (fd) == 0) && written;
}

// mixer is initialised from options rather than from the moved-from serveOptions, which relies on
// options being declared before mixer in Server.
Server::Server (ReportLink& reportLink, int recordDescriptor, ServeOptions serveOptions, Sleep sleepFor,
                StopRequested stop)
    : link (reportLink)
    , recordFd (recordDescriptor)
    , options (std::move (serveOptions))
    , sleep (std::move (sleepFor))
    , stopRequested (std::move (stop))
    , mixer (options.lastChunkCode)
{
}

void Server::run()
{
    while (!stopRequested())
    {
        // Once unplugged, the link is never read again; the loop only sleeps one poll period and
        // checks the stop request.
        if (unplugged)
        {
            sleep (options.pollMs);
            continue;
        }

        auto read = link.read (options.pollMs);

        if (read.kind == ReportLink::Read::Kind::failed)
        {
            // An unbound gadget's node fails every read at once: wait before the
            // next, and open the node afresh, which a gadget bound again makes anew.
            ++readFailures;
            mixer.connectionLost();
            sleep (options.failureBackoffMs);
            link.open();
            continue;
        }

        // A read of kind nothing falls through, so the stop request is looked at again after every
        // poll timeout.
        if (read.kind == ReportLink::Read::Kind::report)
            handle (read.bytes);
    }
}

void Server::handle (const std::vector<std::uint8_t>& report)
{
    // received is incremented before the fault check, so the plan's report N is the Nth report
    // read.
    ++received;
    // The report is recorded before the mixer sees it and before any answer goes out.
    record (report);

    const bool faultNow = options.fault.kind != FaultKind::none && options.fault.report == received;
    std::optional<Report> reply;

    if (faultNow)
        injected = true;

    // The mixer takes the report even when a fault then withholds its reply.
    if (!options.passive)
        reply = mixer.receive (report.data(), report.size());

    if (faultNow && (options.fault.kind == FaultKind::unplug || options.fault.kind == FaultKind::replug))
    {
        // The device goes away before it answers.
        mixer.lastAnswerWithheld();

        if (options.fault.kind == FaultKind::replug)
        {
            replug();
        }
        else
        {
            unbind();
            unplugged = true;
        }

        // After an unplug or replug fault nothing is sent for report N.
        return;
    }

    if (options.passive)
        return;

    if (faultNow && options.fault.kind == FaultKind::noAnswer)
        silent = true;

    // silent stays set from the noanswer report on, and only a successful replug clears it.
    if (silent)
    {
        mixer.lastAnswerWithheld();
        return;
    }

    if (faultNow && options.fault.kind == FaultKind::wrongCode)
    {
        mixer.lastAnswerWithheld();
        // Every byte but the first stays zero.
        Report wrong{};
        wrong[0] = 0xFA;
        answer (wrong);
        return;
    }

    if (reply)
        answer (*reply);
}

void Server::record (const std::vector<std::uint8_t>& report)
{
    if (!writeAll (recordFd, toHex (report.data(), report.size()) + "\n"))
        ++recordFailures;
}

void Server::answer (const Report& report)
{
    if (!link.write (report, options.writeTimeoutMs))
        ++writeFailures;
}

void Server::unbind()
{
    if (!writeUdc (options.udcFile, "\n"))
        ++udcFailures;

    // The link is closed even when the UDC write failed.
    link.close();
}

void Server::replug()
{
    unbind();
    // pause lets a stop request cut the unbound period short.
    pause (options.replugPauseMs);

    if (!writeUdc (options.udcFile, options.udcName + "\n"))
        ++udcFailures;

    // The node goes with the unbound gadget and comes back once it is bound.
    for (int waited = 0; !link.open(); waited += options.reopenStepMs)
    {
        // With reopenMs 10000 and a 50 ms step, open is tried at waited 0, 50, …, 10000, which
        // makes 201 attempts and 200 sleeps before giving up.
        if (waited >= options.reopenMs || stopRequested())
        {
            reopenFailed = true;
            // From here run only sleeps, as after an unplug.
            unplugged = true;
            return;
        }

        sleep (options.reopenStepMs);
    }

    // A fresh mixer session serves the host's new update, and clearing silent keeps an earlier
    // noanswer fault from carrying over.
    mixer.restart();
    silent = false;
}

void Server::pause (int milliseconds)
{
    // Sleeps in steps of at most 100 ms: 250 gives 100, 100 and 50, while zero or a negative value
    // gives none.
    const int step = 100;

    for (int waited = 0; waited < milliseconds && !stopRequested(); waited += step)
        sleep (std::min (step, milliseconds - waited));
}

std::string Server::verdict() const
{
    std::string text;

    // The model's lines or the passive count come first, then mode=, then injected= and reopen=
    // when they apply, then the four failure counts.
    if (options.passive)
        text += "reports=" + std::to_string (received) + "\n";
    else
        text += mixer.verdict();

    text += std::string ("mode=") + (options.passive ? "passive" : "mixer") + "\n";

    if (injected)
        text +=
            "injected=" + faultName (options.fault.kind) + "@" + std::to_string (options.fault.report) + "\n";

    if (reopenFailed)
        text += "reopen=failed\n";

    text += "read_failures=" + std::to_string (readFailures) + "\n";
    text += "answer_failures=" + std::to_string (writeFailures) + "\n";
    text += "udc_failures=" + std::to_string (udcFailures) + "\n";
    text += "record_failures=" + std::to_string (recordFailures) + "\n";
    return text;
}
} // namespace usbvm
