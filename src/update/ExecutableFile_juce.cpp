#include "update/ExecutableFile.h"

// Where the platform has no backend of its own, JUCE's answer.
juce::File getRunningExecutableFile()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
