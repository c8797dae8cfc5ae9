#pragma once

#include <juce_core/juce_core.h>

/** Where the tool's manual lies, for the help text and the advice the tool
    prints when the mixer is not recognized: the installed copy (an
    installation puts docs/ under share/doc/ktrq4-updater beside bin/), a docs
    folder beside the executable (the Windows folder), or the source tree the
    tool was built from (Linux builds only: the build machine's path means
    nothing on a Windows PC), whichever holds the page; else the page's path in
    the source, for a tool copied away from all of them. */
juce::String manualPagePath (const juce::File& executable, const juce::String& page);

/** manualPagePath for the running executable. */
juce::String manualPagePath (const juce::String& page);

/** The line that ends the tool's advice when no mixer can be used: the manual's part on it. */
juce::String notRecognizedHelpLine();
