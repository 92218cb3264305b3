# SPDX-License-Identifier: GPL-3.0-or-later
# Formats every manual page in MAN_DIR with groff and fails on any warning, and on any line
# wider than 80 columns when the page is shown on a terminal of 80.
cmake_minimum_required(VERSION 3.25)

file(GLOB pages ${MAN_DIR}/*.1)
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${MAN_DIR}")
endif()
set(failures "")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${GROFF} -man -t -ww -z -Tutf8 ${page}
    ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR warnings)
    message(FATAL_ERROR "${page}: groff exited with ${rc}:\n${warnings}")
  endif()
  # As man(1) sets it for an 80-column terminal, in plain characters.
  execute_process(COMMAND ${GROFF} -man -t -Tascii -rLL=80n -P-cbou ${page}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  # Characters that would change how CMake splits the lines, as others of the same width.
  string(REGEX REPLACE "[][;\\]" "." text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    if(length GREATER 80)
      string(APPEND failures "${page}: ${length} columns: ${line}\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "lines wider than 80 columns:\n${failures}")
endif()
