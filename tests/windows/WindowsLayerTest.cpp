// The Windows side of the seams, run under Wine: the locale facts from the
// system's national-language support, hidbus.dll as the program imports it
// (a bus with none of the mixer's devices), the HID
// class device source and the device-change watcher.

#include "device/bus/usb/UsbDeviceSource.h"
#include "lang/SystemLocale.h"
#include "lang/TxtLoader.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> enumeratedLocales;
int enumerationLimit = 0; // the callback returns 0 (stop) once it has seen this many; 0: never

int collectLocale (const char* localeId)
{
    enumeratedLocales.emplace_back (localeId);
    return enumerationLimit > 0 && int (enumeratedLocales.size()) >= enumerationLimit ? 0 : 1;
}

std::vector<std::string> platformLocales (int limit = 0)
{
    enumeratedLocales.clear();
    enumerationLimit = limit;
    SystemLocale::getPlatformLocale().enumInstalledLocales (collectLocale);
    return enumeratedLocales;
}

TEST (WindowsLocale, InstalledLocalesComeAsEightHexDigitsAndEnglishIsAmongThem)
{
    const auto locales = platformLocales();
    ASSERT_FALSE (locales.empty());

    for (const auto& id : locales)
    {
        EXPECT_EQ (id.size(), 8u) << id;

        for (const char c : id)
            EXPECT_TRUE (std::isxdigit (static_cast<unsigned char> (c))) << id;
    }

    bool englishUs = false;

    for (const auto& id : locales)
        englishUs = englishUs || _stricmp (id.c_str(), "00000409") == 0;

    EXPECT_TRUE (englishUs);
}

TEST (WindowsLocale, ACallbackThatReturnsZeroEndsTheEnumeration)
{
    ASSERT_GT (platformLocales().size(), 1u);
    EXPECT_EQ (platformLocales (1).size(), 1u);
}

// The user's language as Wine derives it from LANG: scripts/test-windows.sh
// runs this suite once more with LANG=ja_JP.UTF-8 and
// KTRQ4_EXPECT_USER_LANGID=0411 where the machine has that locale.
TEST (WindowsLocale, TheUserLanguageDecidesTheStartUpLanguage)
{
    const char* expected = std::getenv ("KTRQ4_EXPECT_USER_LANGID");

    if (expected == nullptr)
        GTEST_SKIP() << "KTRQ4_EXPECT_USER_LANGID not set";

    const auto languageId = static_cast<std::uint16_t> (std::strtoul (expected, nullptr, 16));
    EXPECT_EQ (SystemLocale::getPlatformLocale().getUserDefaultLanguageId(), languageId);

    // The shared selection over the platform's facts: the language whose id
    // has the same primary language, English when the table has none.
    const struct
    {
        std::uint16_t languageId;
        int index;
    } table[] = {{0x0409, 0}, {0x040C, 1}, {0x0407, 2}, {0x0411, 11}, {0x0412, 10}};

    for (const auto& row : table)
    {
        if (row.languageId != languageId)
            continue;

        auto* loader = TxtLoader::getInstance();
        EXPECT_EQ (loader->getCurrentLanguage(), row.index);
        EXPECT_TRUE (loader->isLanguageAvailable (row.index));
        TxtLoader::deleteInstance();
        return;
    }

    ADD_FAILURE() << "no start-up language listed for " << expected;
}

//==============================================================================
using BusInitialize = std::int32_t (*) (void*);
using BusSetCallback = std::int32_t (*) (void*, std::uint32_t, std::uint32_t, std::uint32_t);
using BusNoArguments = std::int32_t (*)();
using BusEnumDevices = std::int32_t (*) (std::int32_t*);
using BusGetDeviceType = std::int32_t (*) (std::int32_t);
using BusGetFirmwareVersion = std::int32_t (*) (std::int32_t, std::int32_t*, std::int32_t);
using BusInput = std::int32_t (*) (std::int32_t, std::uint8_t*, std::int32_t*);
using BusWrite = std::int32_t (*) (std::int32_t, const std::uint8_t*, std::int32_t);

/** hidbus.dll, loaded from the folder of this test, as another program would load it. */
class HidBusLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = LoadLibraryA ("hidbus.dll");
        ASSERT_NE (library, nullptr) << "hidbus.dll not found beside the test";
    }

    void TearDown() override
    {
        if (window != nullptr)
            DestroyWindow (window);

        if (library != nullptr)
            FreeLibrary (library);
    }

    template <typename Function> Function call (const char* name)
    {
        return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (library, name)));
    }

    /** Messages 0x401 to 0x403 that reached the test's window within ms. */
    int pumpBusMessages (int ms)
    {
        int count = 0;
        const auto end = GetTickCount64() + static_cast<ULONGLONG> (ms);

        while (GetTickCount64() < end)
        {
            MSG m;

            while (PeekMessageA (&m, window, 0, 0, PM_REMOVE))
                if (m.message >= 0x401 && m.message <= 0x403)
                    ++count;

            Sleep (5);
        }

        return count;
    }

    HMODULE library = nullptr;
    HWND window = nullptr;
};

// No device of the USB id table is connected (Wine offers none of the
// placeholder ids): the bus starts, lists nothing, refuses every device
// number and posts nothing, and it can be started again after Bus_Finalize.
TEST_F (HidBusLibraryTest, WithoutTheMixerItListsNothingRefusesEveryDeviceAndPostsNothing)
{
    window =
        CreateWindowExA (0, "STATIC", "bus sink", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE (window, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        EXPECT_EQ (call<BusInitialize> ("Bus_Initialize") (GetModuleHandleA (nullptr)), 1);
        EXPECT_EQ (call<BusSetCallback> ("Bus_SetCallback") (window, 0x403, 0x402, 0x401), 1);
        EXPECT_EQ (call<BusNoArguments> ("Bus_Start")(), 1);

        std::int32_t devices[128];
        std::fill (std::begin (devices), std::end (devices), -7);
        EXPECT_EQ (call<BusEnumDevices> ("Bus_EnumDevices") (devices), 0);
        EXPECT_EQ (devices[0], -7);

        for (std::int32_t device : {0, 1, 2, -1})
        {
            EXPECT_EQ (call<BusGetDeviceType> ("Bus_GetDeviceType") (device), -1) << device;

            std::uint8_t buffer[256]{};
            std::int32_t length = 256;
            EXPECT_EQ (call<BusInput> ("Bus_Input") (device, buffer, &length), 0) << device;
            EXPECT_EQ (length, 0) << device;

            const std::uint8_t report[64] = {0xF2};
            EXPECT_EQ (call<BusWrite> ("Bus_Write") (device, report, 64), 0) << device;
        }

        std::int32_t versions[2] = {0, 0};
        EXPECT_EQ (call<BusGetFirmwareVersion> ("Bus_GetFirmwareVersion") (14, versions, 1), 0);
        EXPECT_EQ (versions[0], 0);

        EXPECT_EQ (pumpBusMessages (200), 0);

        EXPECT_EQ (call<BusNoArguments> ("Bus_Stop")(), 1);
        EXPECT_EQ (call<BusSetCallback> ("Bus_SetCallback") (nullptr, 0, 0, 0), 1);
        EXPECT_EQ (call<BusNoArguments> ("Bus_Finalize")(), 1);
    }
}

//==============================================================================
TEST (HidClassDeviceSource, NamesWhyAPathDoesNotOpen)
{
    auto source = createHidClassDeviceSource();
    ASSERT_TRUE (source->initialize());

    // Open errors come as the errno values the bus and its listing use.
    const std::string missingPath =
        "\\\\?\\hid#vid_1209&pid_0001#no-such-device#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const auto missing = source->open (missingPath);
    EXPECT_EQ (missing.connection, nullptr);
    EXPECT_TRUE (missing.error == ENOENT || missing.error == ENODEV) << missing.error;
    EXPECT_TRUE (source->isGone (missingPath));

    source->finalize();
}

// The source opens a device for the updater alone: one that another program
// holds open for writing is refused as busy, not shared. A file stands in for
// the device (it opens, but is no HID device).
TEST (HidClassDeviceSource, ADeviceAnotherProgramWritesToIsBusy)
{
    char folder[MAX_PATH]{};
    char path[MAX_PATH]{};
    ASSERT_NE (GetTempPathA (MAX_PATH, folder), 0u);
    ASSERT_NE (GetTempFileNameA (folder, "ktr", 0, path), 0u);

    auto source = createHidClassDeviceSource();
    ASSERT_TRUE (source->initialize());

    HANDLE other = CreateFileA (path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE (other, INVALID_HANDLE_VALUE);
    EXPECT_EQ (source->open (path).error, EBUSY);
    EXPECT_FALSE (source->isGone (path)); // held by another program, but there
    CloseHandle (other);

    // Let go, it opens, and is then refused as no HID device.
    EXPECT_EQ (source->open (path).error, ENODEV);

    source->finalize();
    DeleteFileA (path);
}

TEST (DeviceChangeWatcher, ATimeoutIsAChangeOnlyWhenNothingIsAnnouncedAndInterruptEndsAWait)
{
    auto watcher = createDeviceChangeWatcher();

    // Announced: a quiet timeout is no change. Not announced: the bus polls.
    EXPECT_EQ (watcher->waitForChange (50), !watcher->announcesChanges());

    // An interrupt before the wait ends the next wait at once, and one from
    // another thread ends a wait in progress.
    using Clock = std::chrono::steady_clock;
    watcher->interrupt();
    auto start = Clock::now();
    watcher->waitForChange (10000);
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (5));

    std::thread interrupter (
        [&watcher]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            watcher->interrupt();
        });
    start = Clock::now();
    watcher->waitForChange (10000);
    interrupter.join();
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (5));
}
} // namespace
