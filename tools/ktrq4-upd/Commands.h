#pragma once

#include <juce_core/juce_core.h>

/** Exit statuses shared by every subcommand. */
enum ExitStatus
{
    exitOk = 0,
    exitFailed = 1, // the package is not valid, or the work could not be done
    exitUsage = 2   // the command line is wrong
};

/** Prints the usage text to the given stream. */
void printUsage (std::FILE* stream);

/** Reports a command-line error with the usage text on stderr and returns exitUsage. */
int usageError (const juce::String& message);

int runInfo (const juce::StringArray& args);
int runPack (const juce::StringArray& args);
int runFlash (const juce::StringArray& args);
int runDevices (const juce::StringArray& args);
