// Platforms without an instance-channel backend yet: every start is the
// instance, and no command line is ever handed over.

#include "app/InstanceChannel.h"

struct InstanceChannel::Impl
{
};

InstanceChannel::InstanceChannel (const juce::String&, const juce::File&)
    : impl (std::make_unique<Impl>())
{
}

InstanceChannel::~InstanceChannel() = default;

InstanceChannel::Role InstanceChannel::claimOrPassOn (const juce::String&, int)
{
    return Role::primary;
}

void InstanceChannel::listen (std::function<void (const juce::String&)>) {}

juce::File InstanceChannel::defaultFolder()
{
    return {};
}

juce::File InstanceChannel::chooseFolder (const juce::String&, const juce::File&)
{
    return {};
}
