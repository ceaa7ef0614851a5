# The Debian package: `cpack -G DEB` in a build folder makes
# tarnwell_<version>_<arch>.deb from the install rules of every target
# (the window program, tarnwell-cli, the desktop entry and the icons).
# dpkg-shlibdeps (dpkg-dev) works out Depends from the binaries.

set (TARNWELL_PACKAGE_MAINTAINER "Tarnwell maintainers <maintainers@tarnwell.invalid>" CACHE STRING
     "Maintainer field of the Debian package")

set (CPACK_PACKAGE_NAME tarnwell)
set (CPACK_PACKAGE_VENDOR "Tarnwell")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_CONTACT "${TARNWELL_PACKAGE_MAINTAINER}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "sine sweeps, inverse filters and impulse responses for acoustic measurement")
set (CPACK_PACKAGE_DESCRIPTION "Tarnwell generates exponential and linear sine sweeps, framed by \
silences, ending on an exact zero crossing and normalised to a peak level, together with their \
inverse filters. It plays the sweep through the default audio output, exports both as mono WAV \
files, measures a room or a device by playing the sweep and recording the default input in one \
pass, and deconvolves the recording into its impulse response, shown in a window and exported \
as a WAV file. tarnwell-cli does the same without a window: generate and deconvolve.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)

set (CPACK_GENERATOR DEB)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWELL_PACKAGE_MAINTAINER}")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE opens the X11 libraries at run time (dlopen), where dpkg-shlibdeps
# cannot see them; what it finds in the binaries is added to these.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libxrender1")

include (CPack)
