#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

/** Runs the registered benchmarks on a thread of their own while this thread
    (the message thread) dispatches messages, as the device notifications
    need; returns when the benchmarks are done. */
inline void runBenchmarksOffTheMessageThread()
{
    class BenchmarkThread : public juce::Thread
    {
    public:
        BenchmarkThread()
            : juce::Thread ("benchmarks")
        {
        }

        void run() override
        {
            benchmark::RunSpecifiedBenchmarks();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    };

    BenchmarkThread thread;
    thread.startThread();
    juce::MessageManager::getInstance()->runDispatchLoop();
    thread.stopThread (-1);
}
