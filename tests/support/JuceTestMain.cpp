// Test main for suites that need JUCE's message manager: a message thread
// (this one) that tests can pump with MessageManager::runDispatchLoopUntil,
// and, where the GUI modules are linked, components painted into images with
// no display at all.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
