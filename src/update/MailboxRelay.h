#pragma once

#include "device/HidCtrl.h"
#include "update/ReplyMailbox.h"

/** Passes the device controller's notifications on to a reply mailbox: each
    input report is stored in it, and a device removed or selected wakes a
    running transfer with an empty reply. The listener for hosts of the
    transfer that have no screen to change (the command line, the test rigs,
    the benchmarks); the window's main screen decides itself what a device
    change does to the screen before the transfer has started.

    Message thread, like every controller notification.
*/
class MailboxRelay final : public HidHandler
{
public:
    MailboxRelay (HidCtrl& controller, ReplyMailbox& replyMailbox) noexcept
        : ctrl (controller)
        , mailbox (replyMailbox)
    {
    }

    void deviceRemoved() override { mailbox.deviceChanged(); }
    void deviceArrived() override { mailbox.deviceChanged(); }
    void inputReceived() override { mailbox.deliverInput (ctrl.input, ctrl.inputLength); }

private:
    HidCtrl& ctrl;
    ReplyMailbox& mailbox;
};
