// The USB bus's devices on Windows: the HID class's device interfaces as
// SetupAPI lists them, their ids and release number from HidD_GetAttributes,
// and each open device read and written with overlapped I/O on its own handle,
// so that a write never waits behind the reader's pending read.

#include "device/bus/usb/UsbDeviceSource.h"

#include <windows.h>

#include <setupapi.h>

extern "C"
{
#include <hidsdi.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
/** The errno value the bus and its listing expect for why a device would not open. */
int errnoFromWindowsError (DWORD error) noexcept
{
    switch (error)
    {
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
            return EBUSY;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        default:
            return ENODEV;
    }
}

/** One event-signalled OVERLAPPED, made once and reused for every transfer in one direction. */
struct Transfer
{
    Transfer() { overlapped.hEvent = CreateEventA (nullptr, TRUE, FALSE, nullptr); }
    ~Transfer()
    {
        if (overlapped.hEvent != nullptr)
            CloseHandle (overlapped.hEvent);
    }

    Transfer (const Transfer&) = delete;
    Transfer& operator= (const Transfer&) = delete;

    OVERLAPPED overlapped{};
};

class HidClassConnection final : public UsbConnection
{
public:
    HidClassConnection (HANDLE h, int inputReportLength, int outputReportLength)
        : handle (h)
        , inputBuffer (static_cast<std::size_t> (std::max (inputReportLength, 2)))
        , outputLength (outputReportLength)
    {
    }

    ~HidClassConnection() override
    {
        // A read left pending by a timed-out wait still owns inputBuffer:
        // cancel it and let it finish before the buffer goes.
        if (readPending)
        {
            CancelIoEx (handle, &reading.overlapped);
            DWORD ignored = 0;
            GetOverlappedResult (handle, &reading.overlapped, &ignored, TRUE);
        }

        CloseHandle (handle);
    }

    int read (std::uint8_t* buffer, int capacity, int timeoutMs) override
    {
        if (reading.overlapped.hEvent == nullptr)
            return -1;

        // A read that timed out stays pending and is waited for again, so no
        // report is lost between two calls.
        if (!readPending)
        {
            ResetEvent (reading.overlapped.hEvent);

            if (!ReadFile (handle, inputBuffer.data(), static_cast<DWORD> (inputBuffer.size()), nullptr,
                           &reading.overlapped) &&
                GetLastError() != ERROR_IO_PENDING)
                return -1;

            readPending = true;
        }

        const auto waited =
            WaitForSingleObject (reading.overlapped.hEvent, static_cast<DWORD> (std::max (timeoutMs, 0)));

        if (waited == WAIT_TIMEOUT)
            return 0;

        // A wait that failed leaves the read pending: it stays marked, so that
        // it is cancelled before its buffer goes.
        if (waited != WAIT_OBJECT_0)
            return -1;

        readPending = false;
        DWORD received = 0;

        // A device that was unplugged ends its read with an error.
        if (!GetOverlappedResult (handle, &reading.overlapped, &received, FALSE) || received == 0)
            return -1;

        // Windows puts the report id first, 0 for a device whose reports are not
        // numbered; such a device's reports are handed on without it, as hidraw
        // hands them out.
        const std::uint8_t* data = inputBuffer.data();
        int length = static_cast<int> (received);

        if (data[0] == 0)
        {
            ++data;
            --length;
        }

        length = std::min (length, capacity);
        std::memcpy (buffer, data, static_cast<std::size_t> (length));
        return length;
    }

    int write (const std::uint8_t* data, int length) override
    {
        if (writing.overlapped.hEvent == nullptr || length <= 0)
            return -1;

        // Windows takes exactly the device's output report length (report id
        // included); a shorter report is padded with zeros.
        std::vector<std::uint8_t> report (static_cast<std::size_t> (std::max (outputLength, length)), 0);
        std::memcpy (report.data(), data, static_cast<std::size_t> (length));

        ResetEvent (writing.overlapped.hEvent);

        if (!WriteFile (handle, report.data(), static_cast<DWORD> (report.size()), nullptr,
                        &writing.overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return -1;

        // An interrupt endpoint takes a report within a few frames; a device
        // that takes none for a second is treated as gone.
        if (WaitForSingleObject (writing.overlapped.hEvent, 1000) != WAIT_OBJECT_0)
        {
            CancelIoEx (handle, &writing.overlapped);
            DWORD ignored = 0;
            GetOverlappedResult (handle, &writing.overlapped, &ignored, TRUE);
            return -1;
        }

        DWORD written = 0;

        if (!GetOverlappedResult (handle, &writing.overlapped, &written, FALSE))
            return -1;

        return std::min (static_cast<int> (written), length);
    }

private:
    const HANDLE handle;
    Transfer reading, writing;
    bool readPending = false;
    std::vector<std::uint8_t> inputBuffer;
    const int outputLength;
};

/** A HID interface's report lengths (report id included), from its preparsed data. */
bool reportLengths (HANDLE handle, int& inputLength, int& outputLength)
{
    PHIDP_PREPARSED_DATA preparsed = nullptr;

    if (!HidD_GetPreparsedData (handle, &preparsed))
        return false;

    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps (preparsed, &caps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData (preparsed);
    inputLength = caps.InputReportByteLength;
    outputLength = caps.OutputReportByteLength;
    return ok;
}

class HidClassDeviceSource final : public UsbDeviceSource
{
public:
    bool initialize() override
    {
        HidD_GetHidGuid (&hidGuid);
        return true;
    }

    void finalize() override {}

    std::vector<UsbDeviceInfo> enumerate() override
    {
        std::vector<UsbDeviceInfo> found;
        HDEVINFO set =
            SetupDiGetClassDevsA (&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);

        if (set == INVALID_HANDLE_VALUE)
            return found;

        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof (interfaceData);

        for (DWORD index = 0; SetupDiEnumDeviceInterfaces (set, nullptr, &hidGuid, index, &interfaceData);
             ++index)
        {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, nullptr, 0, &size, nullptr);

            if (size < sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A))
                continue;

            std::vector<std::uint8_t> storage (size);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*> (storage.data());
            detail->cbSize = sizeof (SP_DEVICE_INTERFACE_DETAIL_DATA_A);

            if (!SetupDiGetDeviceInterfaceDetailA (set, &interfaceData, detail, size, nullptr, nullptr))
                continue;

            // Opened without read or write access: enough for the attributes,
            // and allowed for devices that others hold (keyboards, mice).
            HANDLE handle = CreateFileA (detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
                continue;

            HIDD_ATTRIBUTES attributes{};
            attributes.Size = sizeof (attributes);

            if (HidD_GetAttributes (handle, &attributes))
                found.push_back ({detail->DevicePath, attributes.VendorID, attributes.ProductID,
                                  attributes.VersionNumber});

            CloseHandle (handle);
        }

        SetupDiDestroyDeviceInfoList (set);
        return found;
    }

    UsbOpenResult open (const std::string& path) override
    {
        UsbOpenResult result;

        // Shared for reading only: while this handle is open, no other program (another
        // updater) can open the device for writing, and none that already writes to it lets
        // this open through. Either way the refused open is a sharing violation (EBUSY).
        HANDLE handle = CreateFileA (path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            result.error = errnoFromWindowsError (GetLastError());
            return result;
        }

        int inputLength = 0, outputLength = 0;

        if (!reportLengths (handle, inputLength, outputLength))
        {
            result.error = ENODEV;
            CloseHandle (handle);
            return result;
        }

        result.connection = std::make_unique<HidClassConnection> (handle, inputLength, outputLength);
        return result;
    }

    std::optional<HidReportLayout> reportLayout (const std::string& path) override
    {
        // Windows gives no report descriptor, but each of its HID interfaces is one top-level
        // collection, whose usage page and report lengths its capabilities tell. The lengths
        // count the report-id byte, so a numbered report of the same size looks the same here.
        HANDLE handle = CreateFileA (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;

        PHIDP_PREPARSED_DATA preparsed = nullptr;
        HIDP_CAPS caps{};
        const bool ok = HidD_GetPreparsedData (handle, &preparsed) &&
                        HidP_GetCaps (preparsed, &caps) == HIDP_STATUS_SUCCESS;

        if (preparsed != nullptr)
            HidD_FreePreparsedData (preparsed);

        CloseHandle (handle);

        if (!ok)
            return std::nullopt;

        auto bitsWithoutReportId = [] (USHORT length)
        { return length > 1 ? std::uint64_t (length - 1) * 8 : 0; };

        HidReportLayout layout;
        layout.topLevelCollections = 1;
        layout.firstIsApplication = true;
        layout.firstUsagePage = caps.UsagePage;
        layout.inputBits = bitsWithoutReportId (caps.InputReportByteLength);
        layout.outputBits = bitsWithoutReportId (caps.OutputReportByteLength);
        layout.featureBits = bitsWithoutReportId (caps.FeatureReportByteLength);
        return layout;
    }

    bool isGone (const std::string& path) override
    {
        // Opened without read or write access, as for the attributes: allowed while another
        // handle (this updater's own) holds the device.
        HANDLE handle = CreateFileA (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);

        if (handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle (handle);
            return false;
        }

        const DWORD error = GetLastError();
        return errnoFromWindowsError (error) == ENOENT || error == ERROR_DEV_NOT_EXIST ||
               error == ERROR_DEVICE_NOT_CONNECTED;
    }

private:
    GUID hidGuid{};
};
} // namespace

std::unique_ptr<UsbConnection> makeHidClassConnection (void* handle, int inputReportLength,
                                                       int outputReportLength)
{
    return std::make_unique<HidClassConnection> (static_cast<HANDLE> (handle), inputReportLength,
                                                 outputReportLength);
}

std::unique_ptr<UsbDeviceSource> createHidClassDeviceSource()
{
    return std::make_unique<HidClassDeviceSource>();
}
