#!/usr/bin/env bash
# run-in-xsession.sh COMMAND [ARGS...]: runs COMMAND in a private X session
# (scripts/lib/xsession.sh: Xvfb and openbox) and ends with its exit status,
# for Windows test programs that need Wine's X11 display driver: JUCE's
# windows ask DXGI for the display's outputs, which Wine's null driver has
# none of.
set -euo pipefail
# shellcheck source=scripts/lib/xsession.sh
source "$(dirname "$0")/../../scripts/lib/xsession.sh"
xs_start
status=0
"$@" || status=$?
exit "$status"
