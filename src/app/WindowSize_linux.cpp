#include "WindowSize.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void holdNativeWindowSize (juce::Component& topLevelWindow)
{
    auto* peer = topLevelWindow.getPeer();

    if (peer == nullptr)
        return;

    const auto window =
        static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
    const auto bounds = peer->getBounds() * peer->getPlatformScaleFactor();

    // A connection of our own: window properties live in the server, so this
    // needs nothing of the framework's connection and none of its locks.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || window == 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);

        return;
    }

    if (auto* hints = XAllocSizeHints())
    {
        hints->flags = PMinSize | PMaxSize | USPosition | USSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = bounds.getWidth();
        hints->height = hints->min_height = hints->max_height = bounds.getHeight();
        XSetWMNormalHints (display, window, hints);
        XFree (hints);
    }

    XCloseDisplay (display); // flushes the request
}
