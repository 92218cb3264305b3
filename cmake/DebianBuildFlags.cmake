# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's build flags for the package build (KV_DEBIAN_BUILDFLAGS, on in the `package` preset):
# what `dpkg-buildflags` gives with every hardening feature on: _FORTIFY_SOURCE, the stack
# protector, format-string errors, and full RELRO with bind-now. Their optimisation level and
# debug information are left out: the build type decides those.
option(KV_DEBIAN_BUILDFLAGS "Compile and link with Debian's hardening flags from dpkg-buildflags" OFF)
if(KV_DEBIAN_BUILDFLAGS)
  if(KV_SANITIZE)
    message(FATAL_ERROR "KV_DEBIAN_BUILDFLAGS and KV_SANITIZE do not go together")
  endif()
  find_program(KV_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${KV_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
    set(KV_DEB_${kind} ${flags})
  endforeach()
  add_compile_options(${KV_DEB_CPPFLAGS} ${KV_DEB_CXXFLAGS})
  add_link_options(${KV_DEB_LDFLAGS})
  list(JOIN KV_DEB_CPPFLAGS " " shown)
  foreach(kind CXXFLAGS LDFLAGS)
    list(JOIN KV_DEB_${kind} " " more)
    string(APPEND shown " ${more}")
  endforeach()
  message(STATUS "Debian build flags: ${shown}")
endif()
