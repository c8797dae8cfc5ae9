// Main of the application seams' suite. Like the program, it blocks the quit
// signals before anything else, so that every thread inherits the block; then
// it holds JUCE's message manager, with this thread as the message thread.

#include "app/QuitSignals.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    QuitSignals::blockInProcess();

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
