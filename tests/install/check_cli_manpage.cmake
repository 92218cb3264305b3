# SPDX-License-Identifier: GPL-3.0-or-later
# The command-line tool's manual page as made from its --help: every command's section once, and
# an EXIT STATUS that says what `PROGRAM --help` says.
#
#   cmake -DPROGRAM=kelvandrost-cli -DPAGE=kelvandrost-cli.1 -P check_cli_manpage.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${PAGE} page)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${rc}")
endif()

# Each command named on a usage line of --help has one section.
string(REGEX MATCHALL "\n +kelvandrost-cli [a-z][a-z-]*|^usage: kelvandrost-cli [a-z][a-z-]*" usages "${help}")
set(failures "")
foreach(u IN LISTS usages)
  string(REGEX REPLACE ".*kelvandrost-cli " "" command "${u}")
  string(REGEX MATCHALL "\n\\.SS kelvandrost-cli ${command}\n" sections "${page}")
  list(LENGTH sections n)
  if(NOT n EQUAL 1)
    string(APPEND failures "the section of ${command} appears ${n} times\n")
  endif()
endforeach()

# The EXIT STATUS section, roff escapes undone and blanks joined, is the "Exit status:"
# paragraph of --help.
string(FIND "${help}" "Exit status:" at)
string(SUBSTRING "${help}" ${at} -1 expected)
string(FIND "${expected}" "\n\n" end)
if(end GREATER -1)
  string(SUBSTRING "${expected}" 0 ${end} expected)
endif()
string(REGEX REPLACE "^Exit status: *" "" expected "${expected}")
string(REGEX REPLACE "[ \n]+" " " expected "${expected}")
string(STRIP "${expected}" expected)
string(FIND "${page}" ".SH EXIT STATUS\n" at)
if(at EQUAL -1)
  string(APPEND failures "no EXIT STATUS section\n")
else()
  math(EXPR at "${at} + 16")
  string(SUBSTRING "${page}" ${at} -1 section)
  string(FIND "${section}" "\n.SH" end)
  string(SUBSTRING "${section}" 0 ${end} section)
  string(REPLACE "\\-" "-" section "${section}")
  string(REGEX REPLACE "[ \n]+" " " section "${section}")
  string(FIND "${section}" "${expected}" found)
  if(found EQUAL -1)
    string(APPEND failures "EXIT STATUS:\n  ${section}\ndoes not hold --help's:\n  ${expected}\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${PAGE}:\n${failures}")
endif()
