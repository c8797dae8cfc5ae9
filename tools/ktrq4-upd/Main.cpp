// ktrq4-upd: the update package tool for firmware engineers and service
// technicians. It judges package files with the same reader as the updater
// and builds packages from section data files.

#include "Commands.h"

#include <cstdio>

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

  ktrq4-upd help
      Shows this text.

exit status: 0 success, 1 failure, 2 usage error
)",
                stream);
}

int usageError (const juce::String& message)
{
    std::fprintf (stderr, "ktrq4-upd: %s\n\n", message.toRawUTF8());
    printUsage (stderr);
    return exitUsage;
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return usageError ("no command given");

    const auto command = args[0];
    args.remove (0);

    if (command == "info")
        return runInfo (args);

    if (command == "pack")
        return runPack (args);

    if (command == "help" || command == "--help" || command == "-h")
    {
        printUsage (stdout);
        return exitOk;
    }

    return usageError ("unknown command " + command.quoted());
}
