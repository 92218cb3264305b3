# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack` in the build folder (or the `package` target) makes
# kelvandrost_VERSION_ARCH.deb from what `cmake --install` installs under /usr. Its dependencies
# come from dpkg-shlibdeps on the installed programs.
set(KV_PACKAGE_MAINTAINER "Kelvandrost developers <kelvandrost@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvandrost)
set(CPACK_PACKAGE_VENDOR "Kelvandrost developers")
set(CPACK_PACKAGE_CONTACT "${KV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fit multi-state capture-recapture models with misclassified states")
# The long description, in lines short enough for package managers to show as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "For field biologists who follow females seen with a calf, without one, or not"
  "at all on two sampling occasions a year. The desktop program converts raw"
  "capture histories (or simulates them) into input for the model fitter, lets"
  "you edit it, fits model after model and keeps the fits side by side in a"
  "results table."
  ""
  "The package also holds the fitter, Varnholt, and kelvandrost-cli, which"
  "simulates and converts data from the command line.")
set(CPACK_STRIP_FILES ON)
# Directories the install creates are world-readable whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The project's web site is not published yet: example.org stands in for it (also in the
# AppStream metainfo and the copyright file).
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/kelvandrost")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TARGET kelvandrost)
  # Qt loads its windowing-system plugins at run time, so dpkg-shlibdeps cannot see them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()

include(CPack)
