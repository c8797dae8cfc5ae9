#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Runs work on a thread of its own while this thread (the message thread)
    dispatches messages, as the device notifications need; returns when the
    work is done. */
inline void runOffTheMessageThread (std::function<void()> work)
{
    class WorkThread : public juce::Thread
    {
    public:
        explicit WorkThread (std::function<void()> w)
            : juce::Thread ("benchmarks")
            , work (std::move (w))
        {
        }

        void run() override
        {
            work();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        std::function<void()> work;
    };

    WorkThread thread (std::move (work));
    thread.startThread();
    juce::MessageManager::getInstance()->runDispatchLoop();
    thread.stopThread (-1);
}

/** Runs the registered Google Benchmark cases off the message thread. */
inline void runBenchmarksOffTheMessageThread()
{
    runOffTheMessageThread ([] { benchmark::RunSpecifiedBenchmarks(); });
}
