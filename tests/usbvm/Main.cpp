// ktrq4-usbvm-mixer: the KTR-Q4 in update mode on a USB HID gadget's
// /dev/hidgN node, for runs of the updater against a gadget in a virtual
// machine; and the reports a host sends for a package, to judge such a run's
// record by.

#include "PackageImage.h"
#include "ReportLink.h"
#include "Server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Exit statuses besides 0; usage errors and packages that cannot be read share 2, while a record
// that does not match or a serve that cannot run gives 1.
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

void printUsage (std::FILE* stream)
{
    std::fputs (R"(usage:
  ktrq4-usbvm-mixer serve --hidg NODE --record FILE [--verdict FILE] [--ready FILE]
                          [--udc-file UDC [--udc-name NAME]] [--fault KIND@N]
                          [--last-code fb|fe] [--passive]
      Serves as the mixer on a HID gadget node (/dev/hidg0) until SIGTERM or
      SIGINT, then writes the verdict file (key=value lines) and exits 0.
      Every output report read is appended to the record file as one line of
      hex before it is answered. --ready is created once the node is open.
      --fault plays one fault at the N-th report (from 1): noanswer (that and
      every later report goes unanswered), wrongcode (answered 0xFA), unplug
      (the gadget is unbound through --udc-file and stays so), replug
      (unbound, bound again to --udc-name after a second, served afresh).
      --udc-name defaults to what the UDC file holds at the start.
      --last-code is the answer to a section's last data report (default fb).
      --passive records and never answers, for any gadget.

  ktrq4-usbvm-mixer expect PACKAGE
      Prints the output reports a host sends for a successful update with
      PACKAGE, one line of hex each, up to the first status report.

  ktrq4-usbvm-mixer check RECORD PACKAGE
      Exit 0 when RECORD holds those reports followed by status reports only,
      else exit 1 with the first line that differs.

exit status: 0 success, 1 failure, 2 usage error or a package that cannot be read
)",
                stream);
}

// Prints the message above the full usage text on stderr and returns exitUsage, so a caller can
// return the result directly.
int usageError (const std::string& message)
{
    std::fprintf (stderr, "ktrq4-usbvm-mixer: %s\n\n", message.c_str());
    printUsage (stderr);
    return exitUsage;
}

// Written only by the handler and read by the wait for the node and by the server's stop
// predicate; volatile sig_atomic_t keeps that write from a handler well defined.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal (int)
{
    stopSignal = 1;
}

void installStopSignals()
{
    struct sigaction action;
    std::memset (&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a wait ends early on the signal
    // Both signals share one handler, so either asks for the same orderly stop with a verdict.
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

// A wait that a stop signal ends early.
void sleepMilliseconds (int milliseconds)
{
    ::poll (nullptr, 0, milliseconds);
}

// Reads the bytes, then parses them as a package; whichever step fails first is printed with the
// path, and the caller turns false into exit 2.
bool readPackageFile (const std::string& path, usbvm::PackageImage& package)
{
    std::vector<std::uint8_t> bytes;
    std::string error;

    if (!usbvm::readFile (path, bytes, error) || !usbvm::readPackage (bytes, package, error))
    {
        std::fprintf (stderr, "ktrq4-usbvm-mixer: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }

    return true;
}

// Strips trailing spaces, tabs, CR and LF only, leaving leading blanks. For a line of only
// whitespace, find_last_not_of gives npos, so everything is erased from 0 and the result is empty;
// "f7 28\r" becomes "f7 28".
std::string trimmed (std::string text)
{
    const auto end = text.find_last_not_of (" \t\r\n");
    text.erase (end == std::string::npos ? 0 : end + 1);
    return text;
}

// Prints hostReports' list in its own order, one hex line per report, and nothing else.
int expectCommand (const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usageError ("expect takes one package file");

    usbvm::PackageImage package;

    if (!readPackageFile (args[0], package))
        return exitUsage;

    for (const auto& report : usbvm::hostReports (package))
        std::printf ("%s\n", usbvm::toHex (report).c_str());

    return 0;
}

int checkCommand (const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return usageError ("check takes a record file and a package file");

    usbvm::PackageImage package;

    // The package is read before the record is opened, so a bad package is reported even when the
    // record is missing too; both cases end with 2, not 1.
    if (!readPackageFile (args[1], package))
        return exitUsage;

    std::ifstream stream (args[0]);

    if (!stream)
    {
        std::fprintf (stderr, "ktrq4-usbvm-mixer: cannot open %s\n", args[0].c_str());
        return exitUsage;
    }

    std::vector<std::string> record;

    // Each line is trimmed, so a record with CRLF endings or trailing blanks compares the same as
    // one without.
    for (std::string line; std::getline (stream, line);)
        record.push_back (trimmed (line));

    const auto expected = usbvm::hostReports (package);
    const auto comparison = usbvm::compareRecord (record, expected);

    if (comparison.matches)
    {
        // The extra count is the record's length minus the number of expected reports, i.e. every
        // recorded line after them.
        std::printf ("record matches: %zu reports, then %zu more status reports\n", expected.size(),
                     record.size() - expected.size());
        return 0;
    }

    // An empty recorded text is shown as the end of the record: the record ran out before the
    // expected report at that line.
    std::printf ("line %zu differs\nexpected: %s\nrecorded: %s\n", comparison.line,
                 comparison.expected.c_str(),
                 comparison.recorded.empty() ? "(end of record)" : comparison.recorded.c_str());
    return exitFailure;
}

// O_CREAT without O_TRUNC leaves an existing file as it is; the descriptor is closed at once,
// because only the file's existence carries the signal.
bool createFile (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

int serveCommand (const std::vector<std::string>& args)
{
    std::string hidg, recordPath, verdictPath, readyPath;
    usbvm::ServeOptions options;

    // Every option but --passive takes the next argument as its value, whatever it looks like, so
    // "--record --passive" records into a file named --passive.
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string& option = args[i];

        if (option == "--passive")
        {
            options.passive = true;
            continue;
        }

        // This runs before the option is recognised, so an unrecognised option given last is
        // reported as needing a value.
        if (i + 1 >= args.size())
            return usageError (option + " needs a value");

        const std::string& value = args[++i];

        if (option == "--hidg")
            hidg = value;
        else if (option == "--record")
            recordPath = value;
        else if (option == "--verdict")
            verdictPath = value;
        else if (option == "--ready")
            readyPath = value;
        else if (option == "--udc-file")
            options.udcFile = value;
        else if (option == "--udc-name")
            options.udcName = value;
        else if (option == "--fault")
        {
            if (!usbvm::parseFault (value, options.fault))
                return usageError ("--fault takes noanswer, wrongcode, unplug or replug @N (N from 1), not " +
                                   value);
        }
        else if (option == "--last-code")
        {
            if (value == "fb")
                options.lastChunkCode = 0xFB;
            else if (value == "fe")
                options.lastChunkCode = 0xFE;
            else
                return usageError ("--last-code takes fb or fe, not " + value);
        }
        else
            return usageError ("unknown option " + option);
    }

    if (hidg.empty() || recordPath.empty())
        return usageError ("serve needs --hidg and --record");

    // Only unplug and replug change the gadget's binding, so only they need --udc-file.
    const bool needsUdc =
        options.fault.kind == usbvm::FaultKind::unplug || options.fault.kind == usbvm::FaultKind::replug;

    if (needsUdc && options.udcFile.empty())
        return usageError ("--fault " + usbvm::faultName (options.fault.kind) + " needs --udc-file");

    // The controller name defaults to the UDC file's first line, trimmed. If the file can't be
    // read, getline fails and the name stays empty, which the next check rejects for replug.
    if (!options.udcFile.empty() && options.udcName.empty())
    {
        std::ifstream udc (options.udcFile);
        std::getline (udc, options.udcName);
        options.udcName = trimmed (options.udcName);
    }

    // unplug only unbinds and can run with no name, but replug has to write a name back to bind
    // again.
    if (options.fault.kind == usbvm::FaultKind::replug && options.udcName.empty())
        return usageError ("--fault replug needs --udc-name (the UDC file names no controller)");

    // Installed before the record is opened and before the wait for the node, so a stop during
    // that wait is already seen.
    installStopSignals();

    // One write() a line and no buffering of ours: a reader sees each line as
    // soon as its report has been read.
    const int recordFd =
        ::open (recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);

    // O_TRUNC empties an existing record and O_APPEND puts every write at the current end; if the
    // file can't be created, the run ends with 1 before the node is touched.
    if (recordFd < 0)
    {
        std::fprintf (stderr, "ktrq4-usbvm-mixer: cannot create %s: %s\n", recordPath.c_str(),
                      std::strerror (errno));
        return exitFailure;
    }

    // The node may still be on its way when the gadget has just been made. A
    // stop request meanwhile ends the run as it would end the serving.
    usbvm::HidgLink link (hidg);

    // One try, then 50 ms sleeps: after 200 sleeps (10 s) and 201 failed tries the run gives up
    // with 1. A stop signal ends the loop at once with the node still unopened.
    for (int waited = 0; !link.open() && !stopSignal; waited += 50)
    {
        if (waited >= 10000)
        {
            std::fprintf (stderr, "ktrq4-usbvm-mixer: cannot open %s: %s\n", hidg.c_str(),
                          std::strerror (errno));
            ::close (recordFd);
            return exitFailure;
        }

        sleepMilliseconds (50);
    }

    // The ready file appears only after the node opened and no stop was asked for; failing to
    // create it is only a warning, and serving goes on.
    if (!stopSignal && !readyPath.empty() && !createFile (readyPath))
        std::fprintf (stderr, "ktrq4-usbvm-mixer: cannot create %s\n", readyPath.c_str());

    // The server gets the same signal-interruptible sleep and a predicate on stopSignal, so it
    // waits and watches for a stop the same way as the loop above.
    usbvm::Server server (link, recordFd, options, sleepMilliseconds, [] { return stopSignal != 0; });
    server.run();
    // The node and the record are closed before the verdict is written, so the record is complete
    // by the time the verdict file is written.
    link.close();
    ::close (recordFd);

    if (!verdictPath.empty())
    {
        // trunc replaces an existing verdict; a file that cannot be opened leaves the stream
        // failed, so flush() reports it and the run ends with 1. Without --verdict nothing is
        // written and the status is 0.
        std::ofstream verdict (verdictPath, std::ios::trunc);
        verdict << server.verdict();

        if (!verdict.flush())
        {
            std::fprintf (stderr, "ktrq4-usbvm-mixer: cannot write %s\n", verdictPath.c_str());
            return exitFailure;
        }
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usageError ("no command");

    // Everything after the command name goes to the command unchanged. help, --help and -h print
    // the usage on stdout with status 0, unlike usage errors, which go to stderr with status 2.
    const std::string command = argv[1];
    const std::vector<std::string> args (argv + 2, argv + argc);

    if (command == "serve")
        return serveCommand (args);
    if (command == "expect")
        return expectCommand (args);
    if (command == "check")
        return checkCommand (args);

    if (command == "help" || command == "--help" || command == "-h")
    {
        printUsage (stdout);
        return 0;
    }

    return usageError ("unknown command " + command);
}
