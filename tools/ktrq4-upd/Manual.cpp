/*
 * Finds a manual page by trying folders relative to an executable in a fixed order and returning
 * the first file that exists.
 */
#include "Manual.h"

#include "update/ExecutableFile.h"

juce::String manualPagePath (const juce::File& executable, const juce::String& page)
{
    const auto folder = executable.getParentDirectory();
    const juce::File candidates[] = {
        folder.getSiblingFile ("share").getChildFile ("doc/ktrq4-updater/docs").getChildFile (page),
        folder.getChildFile ("docs").getChildFile (page),
#if defined(KTRQ4_SOURCE_DOCS_DIR)
        juce::File (KTRQ4_SOURCE_DOCS_DIR).getChildFile (page),
#endif
    };
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    // When no candidate holds the page, the result is a description of a source path rather than a
    // real path.
    return "docs/" + page + " of the updater's source";
}

juce::String manualPagePath (const juce::String& page)
{
    return manualPagePath (getRunningExecutableFile(), page);
}

juce::String notRecognizedHelpLine()
{
    return "More help: " + manualPagePath ("package-tool.md") + ", \"When the mixer is not recognized\"\n";
}
