// What a person watching a simulated device sees (the simulator panel's
// figures), read without copying the sections' bytes.

#include "device/bus/sim/SimulatedHidBus.h"

// Copies one device's figures into a Summary under the bus lock; an unknown id gives a Summary
// with known false. reportsThisUpdate counts from the latest header on, header included: a header
// received as report 10, with 14 reports received so far, gives 4. For each section only the count
// of received bytes is taken, never the bytes.
SimulatedHidBus::Summary SimulatedHidBus::summary (int id) const
{
    const std::lock_guard<std::mutex> l (lock);
    Summary s;
    auto* d = find (id);

    if (d == nullptr)
        return s;

    s.known = true;
    s.number = d->number;
    s.firmwareVersion = d->version;
    s.reportsReceived = d->reportsReceived;
    s.headerReceived = d->mixer.headerReceived();
    s.reportsThisUpdate = s.headerReceived ? d->reportsReceived - d->latestHeaderIndex : 0;
    s.announcedVersion = d->mixer.announcedVersion();
    s.imageComplete = d->mixer.headerReceived() && d->mixer.imageComplete();
    s.faultArmed = d->nextUpdateFault.has_value();

    for (int i = 0; i < SimulatedMixer::sectionCount; ++i)
    {
        const auto& section = d->mixer.section (i);
        auto& out = s.sections[static_cast<std::size_t> (i)];
        out.announced = section.announced;
        out.size = section.size;
        out.received = section.received.size();
        out.complete = section.complete;
        out.failed = section.failed;
    }

    return s;
}
