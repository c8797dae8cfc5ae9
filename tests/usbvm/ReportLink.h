// Where the mixer's reports come and go: the gadget's /dev/hidgN node, or a
// stand-in in the tests.

#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace usbvm
{
class ReportLink
{
public:
    struct Read
    {
        enum class Kind
        {
            report,  // bytes holds one output report
            nothing, // none came within the time
            failed,  // the node answered with an error (unbound gadget, hang-up); error is errno or 0
        };

        Kind kind = Kind::nothing;
        std::vector<std::uint8_t> bytes;
        int error = 0;
    };

    virtual ~ReportLink() = default;

    // False while the node is not there (yet).
    virtual bool open() = 0;
    virtual void close() = 0;

    // Waits up to timeoutMs for one output report.
    virtual Read read (int timeoutMs) = 0;

    // Sends one input report; false when it could not go within timeoutMs.
    virtual bool write (const Report& report, int timeoutMs) = 0;
};

// The gadget's hidg node. One read() of it returns one output report, one
// write() of 64 bytes is one input report.
class HidgLink final : public ReportLink
{
public:
    explicit HidgLink (std::string nodePath);
    ~HidgLink() override;

    HidgLink (const HidgLink&) = delete;
    HidgLink& operator= (const HidgLink&) = delete;

    bool open() override;
    void close() override;
    Read read (int timeoutMs) override;
    bool write (const Report& report, int timeoutMs) override;

    // Serves an already open descriptor (a socket keeps report boundaries as
    // the node does); the link owns it from then on.
    void adopt (int descriptor);

private:
    std::string path;
    int fd = -1;
};
} // namespace usbvm
