// Platforms without a quit-signal backend yet: nothing is blocked and nothing
// is watched, so the system's requests to end the program keep their default
// effect.

#include "app/QuitSignals.h"

namespace QuitSignals
{
struct Watcher::State
{
};

void blockInProcess() {}

Watcher::Watcher (std::function<void()>) {}

Watcher::~Watcher() = default;
} // namespace QuitSignals
