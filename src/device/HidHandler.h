#pragma once

/** The device notifications, passed from the notification window to the
    controller and from the controller to its listener (the main component).
    All three are called on the message thread. */
class HidHandler
{
public:
    /** There is no selected device any more. */
    virtual void deviceRemoved() = 0;

    /** A device of the wanted type is now selected (also after a removal, when
        another such device was selected at once). */
    virtual void deviceArrived() = 0;

    /** The selected device delivered an input report. */
    virtual void inputReceived() = 0;

protected:
    // Listeners are never owned or deleted through this interface.
    ~HidHandler() = default;
};
