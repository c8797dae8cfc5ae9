// The HID class connection's overlapped I/O, run under Wine with a named pipe
// in message mode standing in for the device: each message is one report, and
// the pipe takes overlapped reads and writes, cancels and disconnects as a
// device handle does.

#include "device/bus/usb/UsbDeviceSource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int reportLength = 65; // report-ID byte and 64 bytes, both ways

/** The device's end of the pipe: it sends reports to the connection and receives its writes. */
class PipeDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int pipes = 0;
        const std::string name = "\\\\.\\pipe\\ktrq4-hid-" + std::to_string (GetCurrentProcessId()) + "-" +
                                 std::to_string (++pipes);

        device = CreateNamedPipeA (name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
        ASSERT_NE (device, INVALID_HANDLE_VALUE);

        HANDLE ours = CreateFileA (name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE (ours, INVALID_HANDLE_VALUE);
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE (SetNamedPipeHandleState (ours, &mode, nullptr, nullptr));

        event = CreateEventA (nullptr, TRUE, FALSE, nullptr);
        connection = makeHidClassConnection (ours, reportLength, reportLength);
    }

    void TearDown() override
    {
        EXPECT_TRUE (closeConnection()) << "the close waited for a read that was never cancelled";

        if (device != INVALID_HANDLE_VALUE)
            CloseHandle (device);

        if (event != nullptr)
            CloseHandle (event);
    }

    /** Closes the connection; false when the close did not return within 5 s and a report from
        the device had to end the read it waited for (so that a close that would wait forever
        fails the test instead of hanging it). */
    bool closeConnection()
    {
        std::atomic<bool> closed{false};
        std::thread closer (
            [&]
            {
                connection.reset();
                closed.store (true);
            });

        for (int i = 0; i < 500 && !closed.load(); ++i)
            Sleep (10);

        const bool closedInTime = closed.load();

        if (!closedInTime)
            send (inputReport (0x55));

        closer.join();
        return closedInTime;
    }

    /** The device sends one input report. */
    bool send (const std::vector<std::uint8_t>& report)
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent (event);
        DWORD written = 0;

        if (!WriteFile (device, report.data(), DWORD (report.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;

        return GetOverlappedResult (device, &overlapped, &written, TRUE) && written == report.size();
    }

    /** One report the connection wrote, as the device received it. */
    std::vector<std::uint8_t> receive()
    {
        std::vector<std::uint8_t> report (256);
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent (event);
        DWORD received = 0;

        if (!ReadFile (device, report.data(), DWORD (report.size()), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return {};

        if (WaitForSingleObject (event, 5000) != WAIT_OBJECT_0 ||
            !GetOverlappedResult (device, &overlapped, &received, FALSE))
        {
            CancelIoEx (device, &overlapped);
            GetOverlappedResult (device, &overlapped, &received, TRUE);
            return {};
        }

        report.resize (received);
        return report;
    }

    /** A numbered input report as Windows gives it: report id 0, then 64 bytes from `first` up. */
    static std::vector<std::uint8_t> inputReport (std::uint8_t first)
    {
        std::vector<std::uint8_t> report (reportLength);

        for (int i = 1; i < reportLength; ++i)
            report[std::size_t (i)] = std::uint8_t (first + i - 1);

        return report;
    }

    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    std::unique_ptr<UsbConnection> connection;
};

// A wait that times out leaves the read pending: a report that arrives after
// it is the next read's, and none is lost or taken twice.
TEST_F (PipeDevice, AReadThatTimedOutIsCompletedByTheNextAndLosesNoReport)
{
    std::uint8_t buffer[64]{};
    EXPECT_EQ (connection->read (buffer, 64, 20), 0);
    EXPECT_EQ (connection->read (buffer, 64, 20), 0);

    ASSERT_TRUE (send (inputReport (0x10)));
    ASSERT_TRUE (send (inputReport (0x20)));

    for (const std::uint8_t first : std::initializer_list<std::uint8_t>{0x10, 0x20})
    {
        ASSERT_EQ (connection->read (buffer, 64, 2000), 64);
        const auto expected = inputReport (first);
        EXPECT_EQ (std::vector<std::uint8_t> (buffer, buffer + 64),
                   std::vector<std::uint8_t> (expected.begin() + 1, expected.end()));
    }

    EXPECT_EQ (connection->read (buffer, 64, 20), 0);
}

// The write goes out as one output report of the device's length, report id
// first, padded with zeros, also while the reader's read is pending.
TEST_F (PipeDevice, AWriteIsOneReportOfTheOutputLengthAndDoesNotWaitForTheRead)
{
    std::uint8_t buffer[64]{};
    EXPECT_EQ (connection->read (buffer, 64, 10), 0); // a read pending from now on

    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"a whole report", inputReport (0x40)},
        {"a short one, padded", {0x00, 0xF2, 0x01}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (connection->write (c.bytes.data(), int (c.bytes.size())), int (c.bytes.size()));

        auto expected = c.bytes;
        expected.resize (reportLength, 0);
        EXPECT_EQ (receive(), expected);
    }
}

// The device goes away (the pipe's other end closes): the pending read ends
// with an error, which the bus takes for a removal, and writes fail.
TEST_F (PipeDevice, ADeviceThatGoesAwayFailsThePendingReadAndTheWrite)
{
    std::uint8_t buffer[64]{};
    EXPECT_EQ (connection->read (buffer, 64, 10), 0);

    CloseHandle (device);
    device = INVALID_HANDLE_VALUE;

    EXPECT_EQ (connection->read (buffer, 64, 2000), -1);
    const auto report = inputReport (0);
    EXPECT_EQ (connection->write (report.data(), reportLength), -1);
}

// Closing with a read pending cancels it and waits for it to end before its
// buffer goes; the handle is closed then. Should the close wait for a read
// that nothing cancels, a report from the device releases it here and the
// test fails instead of hanging.
TEST_F (PipeDevice, ACloseWithAReadPendingCancelsItAndClosesTheHandle)
{
    std::uint8_t buffer[64]{};
    EXPECT_EQ (connection->read (buffer, 64, 10), 0);

    EXPECT_TRUE (closeConnection()) << "the close waited for a read that was never cancelled";

    // The connection's end is closed: the device can send nothing more.
    const auto report = inputReport (0x66);
    DWORD written = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const bool sent =
        WriteFile (device, report.data(), reportLength, nullptr, &overlapped) ||
        (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult (device, &overlapped, &written, TRUE));
    EXPECT_FALSE (sent);
}
} // namespace
