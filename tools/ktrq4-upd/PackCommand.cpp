/*
 * Runs the pack command. It parses the options and the section arguments, loads each section's
 * data file, builds the package image, and judges that image with the updater's reader and
 * acceptance check. Only then does it write the image through a temporary file beside the target.
 * Argument errors return exitUsage via usageError; file errors and a rejected package return
 * exitFailed with a message on stderr.
 */
#include "Commands.h"

#include "update/PackageBuilder.h"

#include <cstdio>

namespace
{
// "110" or "1.10" (major.minor, two minor digits) to 110; -1 when neither.
int parseVersion (const juce::String& text)
{
    // One to three digits are the version itself: "110" gives 110 and "7" gives 7. "0" gives 0,
    // which runPack rejects. "1000" fails both forms and gives -1.
    if (text.containsOnly ("0123456789") && text.length() >= 1 && text.length() <= 3)
        return text.getIntValue();

    const auto major = text.upToFirstOccurrenceOf (".", false, false);
    const auto minor = text.fromFirstOccurrenceOf (".", false, false);

    // The dotted form needs one major digit and exactly two minor digits: "1.10" gives 110 and
    // "0.05" gives 5, while "1.1", "10.10" and "1.2.3" give -1.
    if (text.containsChar ('.') && major.length() == 1 && major.containsOnly ("0123456789") &&
        minor.length() == 2 && minor.containsOnly ("0123456789"))
        return major.getIntValue() * 100 + minor.getIntValue();

    return -1;
}

int failure (const juce::String& message)
{
    std::fprintf (stderr, "ktrq4-upd pack: %s\n", message.toRawUTF8());
    return exitFailed;
}
} // namespace

int runPack (const juce::StringArray& args)
{
    juce::String versionText, outputName;
    juce::StringArray sectionArgs;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Options may appear anywhere among the sections, and a repeated option keeps its last
        // value. The ++i consumes the value, so it is never taken as a section.
        if (arg == "--version" || arg == "--output")
        {
            if (i + 1 >= args.size())
                return usageError (arg + " needs a value");

            (arg == "--version" ? versionText : outputName) = args[++i];
        }
        else if (arg.startsWith ("--"))
        {
            return usageError ("unknown option " + arg.quoted());
        }
        else
        {
            // Every other argument counts as a section; how many there are is checked only after
            // all arguments are read.
            sectionArgs.add (arg);
        }
    }

    if (versionText.isEmpty())
        return usageError ("pack needs --version");

    if (outputName.isEmpty())
        return usageError ("pack needs --output");

    const int version = parseVersion (versionText);

    // Catches both the -1 from parseVersion and a plain "0".
    if (version < 1 || version > 999)
        return usageError ("the version must be 1 to 999 or major.minor from 0.01 to 9.99, not " +
                           versionText.quoted());

    if (sectionArgs.size() != PackageFormat::sectionCount)
        return usageError ("pack needs exactly " + juce::String (PackageFormat::sectionCount) +
                           " sections as MARK:DATA, got " + juce::String (sectionArgs.size()));

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    PackageSectionSources sections;

    for (int i = 0; i < PackageFormat::sectionCount; ++i)
    {
        const auto& sectionArg = sectionArgs[i];
        const auto number = juce::String (i + 1);

        // The mark is case-sensitive and must be followed by ':'. "N:" passes with an empty data
        // name, while "y:a.bin" and "Y" are rejected.
        if (sectionArg.length() < 2 || sectionArg[1] != ':' || (sectionArg[0] != 'Y' && sectionArg[0] != 'N'))
            return usageError ("section " + number + " must be Y:DATA or N:DATA, not " + sectionArg.quoted());

        // The mark is stored before the data name is looked at, so "Y:" gives a marked section
        // with empty data.
        sections[size_t (i)].mark = static_cast<char> (sectionArg[0]);
        const auto dataName = sectionArg.substring (2);

        if (dataName.isEmpty())
            continue;

        const auto dataFile = cwd.getChildFile (dataName);

        if (!dataFile.existsAsFile())
            return failure ("section " + number + ": " + dataFile.getFullPathName().quoted() +
                            " is not a file");

        // The size is checked before loading, so an oversized file is never read into memory.
        if (dataFile.getSize() > juce::int64 (PackageFormat::maxSectionSize))
            return failure ("section " + number + ": " + dataFile.getFullPathName().quoted() + " holds " +
                            juce::String (dataFile.getSize()) + " bytes, more than the " +
                            juce::String (PackageFormat::maxSectionSize) + " a section can carry");

        if (!dataFile.loadFileAsData (sections[size_t (i)].data))
            return failure ("section " + number + ": cannot read " + dataFile.getFullPathName().quoted());
    }

    const auto image = buildUpdatePackage (version, sections);

    // The package is judged by the updater's own reader before it is written,
    // so that pack never hands out a file the updater would refuse.
    UpdatePackage package;
    PackageDiagnosis diagnosis;
    int readVersion = -1;
    // readVersion starts at -1 so that acceptUpdatePackage can tell if the reader never set it.
    // The returned total is printed below as the section byte count.
    const int total = readUpdatePackageData (package, image.getData(), image.getSize(), updatePackageMagic,
                                             &readVersion, &diagnosis);

    if (!acceptUpdatePackage (package, total, readVersion, &diagnosis))
        return failure ("the package would not be valid: " + diagnosis.describe());

    // Written beside the target and moved over it, so a failed write never
    // leaves a half-written package under the output name.
    const auto output = cwd.getChildFile (outputName);
    // The temporary file is created beside the output. If writing it fails, the || short-circuits
    // and the target is never overwritten.
    juce::TemporaryFile temporary (output);

    if (!temporary.getFile().replaceWithData (image.getData(), image.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
        return failure ("cannot write " + output.getFullPathName().quoted());

    // Version 110 prints as 1.10 and 5 as 0.05, because of integer division and the %02d
    // remainder.
    std::printf ("%s: version %d.%02d, %d bytes of section data\n", output.getFullPathName().toRawUTF8(),
                 version / 100, version % 100, total);
    return exitOk;
}
