# Packages of the installed layout (cmake/Install.cmake), made by
#
#   cpack --config build/CPackConfig.cmake
#
# a Debian package (prefix /usr) and a tar.gz of the same files (one folder
# named after the package, with bin/, lib/ and share/ in it). Neither holds
# the sample package: only what the install rules name is packaged.

set(KTRQ4_PACKAGE_MAINTAINER "KTR-Q4 updater maintainers <ktrq4-updater@example.invalid>" CACHE STRING
    "The Debian package's Maintainer field: a name and an address")

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME ktrq4-updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the KTR-Q4 DJ mixer")
# Lines of at most 80 columns, as the Debian package's long description wants.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Writes a firmware update package (2CH_MIXER_UP.upd, which the user puts"
    "into /usr/lib/ktrq4-updater/) into a KTR-Q4 in update mode over USB HID, in"
    "a window with twelve languages (ktrq4-updater) or from the command line"
    "(ktrq4-upd flash). ktrq4-upd also checks and builds packages and lists the"
    "mixers the USB bus sees; a udev rule gives the logged-in user access to the"
    "mixer.")
set(CPACK_PACKAGE_CONTACT "${KTRQ4_PACKAGE_MAINTAINER}")
# Stripped: the build's debugging information is several times the size of
# the code.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the executables link (hidapi, udev, X11, freetype,
# png, jpeg, zlib, the C++ run-time) come from dpkg-shlibdeps. JUCE opens the
# other X11 libraries at run time (Xext, without which it has no display;
# Xrandr, Xinerama, Xcursor, Xrender for the screens and the cursors), and
# the window draws its texts with font files: those are named here. Without
# the CJK fonts the Chinese, Japanese and Korean texts cannot be drawn, while
# the other languages can.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, udev")
# Reload the udev rules after installing and removing, where udev runs.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# cpack refuses a build with the placeholder USB ids unless it is a test build.
set(CPACK_KTRQ4_USES_PLACEHOLDER_IDS ${KTRQ4_USES_PLACEHOLDER_IDS})
set(CPACK_KTRQ4_ALLOW_PLACEHOLDER_IDS ${KTRQ4_ALLOW_PLACEHOLDER_IDS})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/RefusePlaceholderIds.cmake)

include(CPack)
