# Writes a manual page from a hand-written frame and the program's own --help texts, so the
# options in the manual are always the ones the program takes.
#
#   cmake -DPROGRAM=path -DFRAME=page.1.in -DOUTPUT=page.1 -P ManPage.cmake
#
# In FRAME, @VERSION@ becomes the last word of `PROGRAM --version` and the line @HELP@ becomes
# the text of `PROGRAM --help`, followed by `PROGRAM COMMAND --help` for every command the
# first text names on a usage line ("usage: NAME COMMAND ..." or "       NAME COMMAND ...").
# Each text is set as it is printed; a program whose --help or --version fails stops the build.
cmake_minimum_required(VERSION 3.25)

function(run_program out_var)
  execute_process(COMMAND ${PROGRAM} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} exited with ${rc}: ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The text as roff that keeps its lines: backslashes and minus signs escaped, and a line that
# starts with a dot or quote protected from being read as a request.
function(as_roff out_var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out_var} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

run_program(version --version)
string(STRIP "${version}" version)
string(REGEX REPLACE ".* " "" version "${version}")

get_filename_component(name ${PROGRAM} NAME)
run_program(help --help)
as_roff(help_roff "${help}")
set(sections "${help_roff}")

# One list item per line; brackets and semicolons would change how CMake splits the list.
string(REGEX REPLACE "[][;]" " " help_lines "${help}")
string(REPLACE "\n" ";" help_lines "${help_lines}")
foreach(line IN LISTS help_lines)
  if(line MATCHES "^(usage:)? +${name} ([a-z][a-z0-9-]*)( |$)")
    set(command ${CMAKE_MATCH_2})
    run_program(command_help ${command} --help)
    as_roff(command_roff "${command_help}")
    string(APPEND sections ".SS ${name} ${command}\n${command_roff}")
  endif()
endforeach()

file(READ ${FRAME} page)
string(REPLACE "@VERSION@" "${version}" page "${page}")
string(REPLACE "@HELP@\n" "${sections}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
