// Hot-plug on Windows: a hidden window of the watcher's own, on a thread of its
// own, registered with RegisterDeviceNotificationA for the HID class's device
// interfaces. Each arrival or removal it is told of sets an event that
// waitForChange waits on, next to the event that interrupt sets.

#include "device/bus/usb/UsbDeviceSource.h"

#include <windows.h>

#include <dbt.h>

extern "C"
{
#include <hidsdi.h>
}

#include <thread>

namespace
{
constexpr const char* watcherClassName = "KTRQ4_HID_DEVICE_CHANGE";

class DeviceChangeWatcher final : public HotplugWatcher
{
public:
    DeviceChangeWatcher()
        : changed (CreateEventA (nullptr, FALSE, FALSE, nullptr))
        , interrupted (CreateEventA (nullptr, FALSE, FALSE, nullptr))
        , ready (CreateEventA (nullptr, TRUE, FALSE, nullptr))
    {
        thread = std::thread ([this] { run(); });
        WaitForSingleObject (ready, INFINITE);
    }

    ~DeviceChangeWatcher() override
    {
        if (threadId != 0)
            PostThreadMessageA (threadId, WM_QUIT, 0, 0);

        if (thread.joinable())
            thread.join();

        CloseHandle (ready);
        CloseHandle (interrupted);
        CloseHandle (changed);
    }

    bool waitForChange (int timeoutMs) override
    {
        const HANDLE events[] = {changed, interrupted};
        const auto result = WaitForMultipleObjects (2, events, FALSE, static_cast<DWORD> (timeoutMs));

        // Without a registration every timeout counts as a possible change:
        // the bus then polls the enumeration.
        if (result == WAIT_TIMEOUT)
            return !registered;

        return result == WAIT_OBJECT_0;
    }

    void interrupt() override { SetEvent (interrupted); }

    bool announcesChanges() const override { return registered; }

private:
    static LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE))
            if (auto* self =
                    reinterpret_cast<DeviceChangeWatcher*> (GetWindowLongPtrA (window, GWLP_USERDATA)))
                SetEvent (self->changed);

        return DefWindowProcA (window, message, wParam, lParam);
    }

    void run()
    {
        // The class belongs to the module this code is in (hidbus.dll, or the
        // program that links the bus).
        HMODULE module = nullptr;
        GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR> (&windowProc), &module);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = module;
        windowClass.lpszClassName = watcherClassName;
        const bool classRegistered = RegisterClassA (&windowClass) != 0;

        // A message-only window: never shown, and still told of the device
        // interfaces it registers for.
        HWND window = CreateWindowExA (0, watcherClassName, watcherClassName, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, module, nullptr);
        HDEVNOTIFY notification = nullptr;

        if (window != nullptr)
        {
            SetWindowLongPtrA (window, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (this));

            DEV_BROADCAST_DEVICEINTERFACE_A filter{};
            filter.dbcc_size = sizeof (filter);
            filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
            HidD_GetHidGuid (&filter.dbcc_classguid);
            notification = RegisterDeviceNotificationA (window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        }

        registered = notification != nullptr;

        // The thread's message queue exists once it has made a window; the
        // constructor's wait ends only then, so WM_QUIT cannot be posted too early.
        MSG message;
        PeekMessageA (&message, nullptr, 0, 0, PM_NOREMOVE);
        threadId = GetCurrentThreadId();
        SetEvent (ready);

        while (GetMessageA (&message, nullptr, 0, 0) > 0)
            DispatchMessageA (&message);

        if (notification != nullptr)
            UnregisterDeviceNotification (notification);

        if (window != nullptr)
            DestroyWindow (window);

        if (classRegistered)
            UnregisterClassA (watcherClassName, module);
    }

    const HANDLE changed, interrupted, ready;
    bool registered = false; // written before ready is set, read only after
    DWORD threadId = 0;
    std::thread thread;
};
} // namespace

std::unique_ptr<HotplugWatcher> createDeviceChangeWatcher()
{
    return std::make_unique<DeviceChangeWatcher>();
}
