#pragma once

#include <cstdint>

/** The notification window: a hidden sink that receives posted messages and hands
    them, one by one and in the order they were posted, to its window procedure on
    the thread that owns it (the JUCE message thread).

    The calls mirror Windows' window management (register a class with a window
    procedure, create a hidden window of that class, post to it from any thread,
    hand what the procedure does not handle to the default procedure, destroy it,
    unregister the class). The Linux backend (NotifyWindow_linux.cpp) delivers
    through the JUCE message queue. The Windows backend (NotifyWindow_windows.cpp)
    is the real hidden window, whose messages JUCE's message loop dispatches; its
    postNotifyMessage is PostMessageA (NotifyWindowPost_windows.cpp), which the HID
    bus links on its own, also inside hidbus.dll. From the moment a window is
    destroyed its procedure is called no more (on Windows, the destruction's own
    messages go to the default procedure).

    All calls except postNotifyMessage are for the message thread.
*/

using ModuleHandle = void*;
using WindowHandle = void*;
using MessageParam = std::uintptr_t; // wParam: the device number for the bus messages
using MessageLong = std::intptr_t;   // lParam, and the procedure's result

using NotifyWindowProc = MessageLong (*) (WindowHandle window, std::uint32_t message, MessageParam wParam,
                                          MessageLong lParam);

/** The running program's own module; never null on Linux, the executable's module on Windows. */
ModuleHandle getProgramModuleHandle() noexcept;

/** Registers a window class; false when the name is empty, proc is null or the class exists already. */
bool registerNotifyWindowClass (const char* className, NotifyWindowProc proc, ModuleHandle module);

/** Forgets a window class; false when it was not registered. Windows made of it live on. */
bool unregisterNotifyWindowClass (const char* className, ModuleHandle module);

/** Creates a hidden, disabled window of a registered class; null when the class is unknown. */
WindowHandle createNotifyWindow (const char* className, const char* title, ModuleHandle module);

/** Destroys a window: messages still queued for it are dropped, later posts fail. */
bool destroyNotifyWindow (WindowHandle window);

/** The most messages that wait for one window on Linux; a post beyond them fails. Windows bounds a
    thread's posted messages itself (10000 unless the system is set otherwise). */
inline constexpr int notifyWindowQueueLimit = 10000;

/** Queues a message for a window; from any thread. False when the window does not exist or its
    queue is full. */
bool postNotifyMessage (WindowHandle window, std::uint32_t message, MessageParam wParam, MessageLong lParam);

/** What the window procedure hands every message on to: does nothing and returns 0. */
MessageLong defaultNotifyWindowProc (WindowHandle window, std::uint32_t message, MessageParam wParam,
                                     MessageLong lParam);
