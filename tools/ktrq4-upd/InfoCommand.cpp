/*
 * Runs the info command. It resolves the single file argument against the working directory and
 * loads it with the updater's package reader. It then prints the outcome on stdout as one JSON
 * object, written on one line because allOnOneLine is true. The exit status depends only on the
 * package's valid flag, not on the error text.
 */
#include "Commands.h"

#include "update/UpdatePackage.h"

#include <cstdio>

int runInfo (const juce::StringArray& args)
{
    if (args.size() != 1)
        return usageError ("info takes exactly one file");

    if (args[0].isEmpty())
        return usageError ("the file name is empty");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);

    UpdatePackage package;
    const auto diagnosis = loadUpdatePackage (package, file);

    juce::Array<juce::var> sections;

    // Lists diagnosis.sectionsRead entries, taken from the package arrays at indexes 0 onward and
    // numbered from 1. A package the reader stopped on early therefore lists fewer sections.
    for (int i = 0; i < diagnosis.sectionsRead; ++i)
    {
        auto section = std::make_unique<juce::DynamicObject>();
        section->setProperty ("number", i + 1);
        section->setProperty ("size", juce::int64 (package.sectionSize[i]));
        section->setProperty ("checksum", int (package.sectionChecksum[i]));
        section->setProperty ("transfer", package.sectionTransfer[i]);
        sections.add (juce::var (section.release()));
    }

    auto result = std::make_unique<juce::DynamicObject>();
    result->setProperty ("file", file.getFullPathName());
    result->setProperty ("valid", package.valid != 0);
    result->setProperty ("version", package.version);
    result->setProperty ("headerVersion", diagnosis.headerVersion);
    result->setProperty ("payloadTotal", package.payloadTotal);
    result->setProperty ("sections", sections);
    result->setProperty ("error", diagnosis.describe());

    const auto json = juce::JSON::toString (juce::var (result.release()), true);
    std::printf ("%s\n", json.toRawUTF8());

    // The JSON is printed for an invalid package too; only the status differs: exitOk when valid,
    // exitFailed otherwise.
    return package.valid != 0 ? exitOk : exitFailed;
}
