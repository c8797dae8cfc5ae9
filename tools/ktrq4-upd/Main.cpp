// ktrq4-upd: the update package tool for firmware engineers and service
// technicians. It judges package files with the same reader as the updater,
// builds packages from section data files, and flashes a package into the
// mixer with the updater's own device layer and transfer engine.

#include "Commands.h"
#include "Manual.h"
#include "device/bus/usb/UsbDeviceTable.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#endif

// Writes the whole help text to the given stream: stdout for the help command, stderr when
// usageError calls it.
void printUsage (std::FILE* stream)
{
    std::fputs (R"(usage:
  ktrq4-upd info FILE
      Judges an update package and prints one JSON object on stdout:
      file, valid, version, headerVersion, payloadTotal, sections, error.
      Exit status 0 when the package is valid, 1 when it is not.

  ktrq4-upd pack --version VERSION --output FILE MARK:DATA x10
      Builds an update package from ten section data files, in section order.
      VERSION is the package version, 1 to 999 or major.minor (110 or 1.10).
      MARK is Y for a section the updater sends to the mixer, N for one it
      skips; DATA is the file with the section's bytes (at most 16777215),
      empty for an empty section. The package is checked with the updater's
      own reader before it is written.
      Example:
        ktrq4-upd pack --version 1.10 --output 2CH_MIXER_UP.upd \
            Y:boot.bin Y:main.bin N: N: N: N: N: N: N: Y:dsp.bin

  ktrq4-upd flash FILE [--simulate] [--wait SECONDS] [--trace TRACEFILE]
      Writes a package into a KTR-Q4 in update mode. The package is judged
      first (not valid: its error and exit status 2). The mixer is looked for
      on the USB bus, or on a simulated mixer with firmware 1.00 with
      --simulate, for up to --wait seconds (default 0; none found: how to
      connect it, and exit status 2). Shows both versions, then the progress
      on stderr, and ends with status 0 when the update is complete, 1 when
      it failed. Ctrl-C stops the update at the next safe point and waits for
      the mixer. --trace writes every output report sent, one per line as 128
      hex digits. --sim-turnaround-us sets the simulated mixer's answer time
      (default 1000, a full-speed USB device). --answer-timeout-ms and
      --data-timeout-ms shorten how long an answer is waited for (10000 and
      180000 by default), for test benches that make a mixer fail on purpose.

  ktrq4-upd devices [--json]
      Lists every HID device with the mixer's USB ids as the updater sees it:
      bus number, node (hidraw node; on Windows the device path), USB ids,
      type code, firmware version, and
      whether this user can open it (with the fix when not). --json prints one
      JSON object for scripts. Exit status 0 when a mixer that can be opened is
      found, 1 when none is found, 3 when mixers are found but none can be
      opened.

  ktrq4-upd --version
      Shows the tool's version and the USB ids it looks for the mixer by.

  ktrq4-upd help
      Shows this text.

exit status: 0 success, 1 failure, 2 usage error (flash: also a package that is
not valid, or no mixer found), 3 (devices) mixers found that cannot be opened
)",
                stream);
    // The manual path is found at run time, so it names whichever copy of package-tool.md lies
    // near this executable, or the source path when none does.
    std::fprintf (stream, "\nmanual: %s\n", manualPagePath ("package-tool.md").toRawUTF8());
}

namespace
{
// The version comes from the build (PROJECT_VERSION), the ids from its id table.
void printVersion()
{
    // Prints the placeholder notice only when the id table says its ids are placeholders, so a
    // build with real ids prints just the two lines.
    std::printf ("ktrq4-upd %s\nUSB ids: %s\n", KTRQ4_VERSION, usbDeviceIdsText().c_str());

    if (usbIdsArePlaceholders())
        std::printf ("%s\n", usbIdsPlaceholderNotice());
}
} // namespace

// Prints the message, a blank line and the full usage on stderr, then returns exitUsage. Each
// command can therefore end with return usageError (...) straight from its own function.
int usageError (const juce::String& message)
{
    std::fprintf (stderr, "ktrq4-upd: %s\n\n", message.toRawUTF8());
    printUsage (stderr);
    return exitUsage;
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

#if defined(_WIN32)
    // Windows hands main its arguments in the ANSI code page, which cannot
    // spell every file name: the command line is read in UTF-16 instead.
    juce::ignoreUnused (argc, argv);
    // CommandLineToArgvW puts the program name at index 0; the loop starts at 1 to match the argv
    // loop below. If the call fails, args stays empty and the user gets "no command given". The
    // returned array is freed with LocalFree.
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));

        LocalFree (wide);
    }
#else
    // argv[0] is skipped, and each argument is decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
#endif

    if (args.isEmpty())
        return usageError ("no command given");

    // The command word is removed, so each runX gets only its own arguments. For example, "pack
    // --version 1.10 ..." reaches runPack with "--version" first.
    const auto command = args[0];
    args.remove (0);

    // Commands are matched exactly and case-sensitively; "Info" falls through to the
    // unknown-command error.
    if (command == "info")
        return runInfo (args);

    if (command == "pack")
        return runPack (args);

    if (command == "flash")
        return runFlash (args);

    if (command == "devices")
        return runDevices (args);

    // --version is a command only in first place. "pack --version 1.10" goes to runPack, which
    // reads it as its own option.
    if (command == "--version")
    {
        if (!args.isEmpty())
            return usageError ("--version takes no arguments");

        printVersion();
        return exitOk;
    }

    // "help", "--help" and "-h" all print the usage on stdout with status 0, unlike a usage error.
    if (command == "help" || command == "--help" || command == "-h")
    {
        printUsage (stdout);
        return exitOk;
    }

    // Quoting the unknown word makes an empty or blank argument visible in the message.
    return usageError ("unknown command " + command.quoted());
}
