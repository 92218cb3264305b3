# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into PREFIX and checks the result: exactly the EXPECTED files (comma
# separated, relative to PREFIX), the PROGRAMS answer --version from where they were installed,
# the desktop entry names an installed program and icon, the metainfo launches that entry, and
# the MIME package makes varnholt.prj a project file.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install exited with ${rc}")
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

string(REPLACE "," ";" expected "${EXPECTED}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(f IN LISTS expected)
  if(NOT f IN_LIST installed)
    fail("missing: ${f}")
  endif()
endforeach()
foreach(f IN LISTS installed)
  if(NOT f IN_LIST expected)
    fail("not expected: ${f}")
  endif()
endforeach()

string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(p IN LISTS programs)
  if(NOT IS_DIRECTORY ${PREFIX}/bin OR NOT EXISTS ${PREFIX}/bin/${p})
    continue()  # reported above
  endif()
  # No display: --version is answered before any window system is started.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
      ${PREFIX}/bin/${p} --version
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^${p} [0-9]")
    fail("${p} --version exited with ${rc} and printed \"${out}\"")
  endif()
endforeach()

set(desktop ${PREFIX}/share/applications/${APP_ID}.desktop)
if(EXISTS ${desktop})
  file(STRINGS ${desktop} exec REGEX "^Exec=")
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
  if(NOT EXISTS ${PREFIX}/bin/${exec})
    fail("the desktop entry starts \"${exec}\", which is not installed in bin/")
  endif()
  file(STRINGS ${desktop} icon REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  file(GLOB icons ${PREFIX}/share/icons/hicolor/*/apps/${icon}.*)
  if(NOT icons)
    fail("the desktop entry's icon \"${icon}\" is not installed in the hicolor theme")
  endif()
  file(READ ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
  if(NOT metainfo MATCHES "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>")
    fail("the metainfo does not launch ${APP_ID}.desktop")
  endif()
  string(REGEX MATCHALL "<binary>[^<]*</binary>" binaries "${metainfo}")
  foreach(b IN LISTS binaries)
    string(REGEX REPLACE "</?binary>" "" b "${b}")
    if(NOT EXISTS ${PREFIX}/bin/${b})
      fail("the metainfo provides \"${b}\", which is not installed in bin/")
    endif()
  endforeach()
  # Its note that the prefix is not among the XDG data folders goes to standard error.
  execute_process(COMMAND ${UPDATE_MIME_DATABASE} ${PREFIX}/share/mime
    ERROR_VARIABLE err RESULT_VARIABLE rc)
  file(STRINGS ${PREFIX}/share/mime/globs2 globs REGEX ":varnholt.prj$")
  if(NOT rc EQUAL 0 OR NOT globs MATCHES "^[0-9]+:application/x-varnholt-project:varnholt.prj$")
    fail("varnholt.prj is not a project file to the MIME database (${rc}: ${err}): ${globs}")
  endif()
  file(READ ${desktop} entry)
  if(NOT entry MATCHES "\nMimeType=([^\n]*;)?application/x-varnholt-project(;|\n)")
    fail("the desktop entry does not open project files")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "cmake --install --prefix ${PREFIX}:\n${failures}")
endif()
