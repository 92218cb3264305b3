# Formats every manual page in MAN_DIR with groff and fails on any warning.
cmake_minimum_required(VERSION 3.25)

file(GLOB pages ${MAN_DIR}/*.1)
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${MAN_DIR}")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND ${GROFF} -man -t -ww -z -Tutf8 ${page}
    ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR warnings)
    message(FATAL_ERROR "${page}: groff exited with ${rc}:\n${warnings}")
  endif()
endforeach()
