/*
 * Shared helpers for the device tests. ScopedBackend installs a bus backend for one scope and puts
 * back whatever setHidBusBackend returned when it is destroyed, so nested scopes unwind in reverse
 * order. RecordingHandler logs each HidHandler notification by name and notes whether all of them
 * ran on the message thread.
 */
#pragma once

#include "device/HidBusBackend.h"
#include "device/HidHandler.h"
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

/** Installs a backend for the lifetime of a test. */
class ScopedBackend
{
public:
    explicit ScopedBackend (HidBusBackend& backend)
        : previous (setHidBusBackend (&backend))
    {
    }
    ~ScopedBackend() { setHidBusBackend (previous); }

private:
    HidBusBackend* previous;
};

/** Writes down every notification it receives, and on which thread. */
class RecordingHandler : public HidHandler
{
public:
    virtual ~RecordingHandler() = default;

    void deviceRemoved() override { record ("removed"); }
    void deviceArrived() override { record ("arrived"); }
    void inputReceived() override { record ("input"); }

    std::vector<std::string> events;
    bool allOnMessageThread = true;
    std::function<void (const std::string&)> onEvent;

private:
    void record (const std::string& e)
    {
        /* A single call off the message thread clears the flag for good, because later calls
           cannot set it back. */
        allOnMessageThread =
            allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        events.push_back (e);

        /* The hook runs after the push, so it already sees the new event in events. */
        if (onEvent)
            onEvent (e);
    }
};
