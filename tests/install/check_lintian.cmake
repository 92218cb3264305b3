# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package of the build in BUILD_DIR (with CPACK, into OUT) and checks it with
# LINTIAN --pedantic: any error (E:) or warning (W:) tag fails, the whole report is shown.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack exited with ${rc} and made ${count} packages:\n${out}${err}")
endif()

# Its own exit status is left aside: the tags decide.
execute_process(COMMAND ${LINTIAN} --pedantic --display-info --fail-on none ${debs}
  OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian exited with ${rc}:\n${err}")
endif()
message("${report}")
if(report MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian reports errors or warnings on ${debs}")
endif()
