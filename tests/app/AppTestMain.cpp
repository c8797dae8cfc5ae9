// Main of the application seams' suite. Like the program, it blocks the quit
// signals before anything else, so that every thread inherits the block; then
// it holds JUCE's message manager, with this thread as the message thread.
// Started with the helper flag, it is the second process of the instance tests.

#include "app/InstanceHelper.h"
#include "app/QuitSignals.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

int main (int argc, char** argv)
{
    QuitSignals::blockInProcess();

    if (argc > 1 && std::strcmp (argv[1], instanceHelperFlag) == 0)
        return runInstanceHelper (argc, argv);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
