# Stops packaging a build that looks for the placeholder USB ids: such a
# program finds no real mixer, so it must never be handed out as the updater.
# Run as a script (-P) before the Windows zip is made, and by cpack as its
# project configuration file. Either way it reads:
#   KTRQ4_USES_PLACEHOLDER_IDS   ON when the build's id list holds the placeholder
#   KTRQ4_ALLOW_PLACEHOLDER_IDS  ON for a test build that may be packaged anyway
# (cpack passes them with a CPACK_ prefix, the only variables it keeps).
if(DEFINED CPACK_KTRQ4_USES_PLACEHOLDER_IDS)
    set(KTRQ4_USES_PLACEHOLDER_IDS "${CPACK_KTRQ4_USES_PLACEHOLDER_IDS}")
    set(KTRQ4_ALLOW_PLACEHOLDER_IDS "${CPACK_KTRQ4_ALLOW_PLACEHOLDER_IDS}")
endif()

if(KTRQ4_USES_PLACEHOLDER_IDS AND NOT KTRQ4_ALLOW_PLACEHOLDER_IDS)
    message(FATAL_ERROR
        "refusing to package a build with the placeholder USB ids 1209:0001, which finds no real KTR-Q4: "
        "configure with -DKTRQ4_MIXER_USB_IDS=VVVV:PPPP (the mixer's own ids), or with "
        "-DKTRQ4_ALLOW_PLACEHOLDER_IDS=ON for a test build")
endif()
