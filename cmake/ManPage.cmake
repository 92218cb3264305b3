# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a manual page from a hand-written frame and the program's own --help texts, so the
# options in the manual are always the ones the program takes.
#
#   cmake -DPROGRAM=path -DFRAME=page.1.in -DOUTPUT=page.1 -P ManPage.cmake
#
# In FRAME, @VERSION@ becomes the last word of `PROGRAM --version` and the line @HELP@ becomes
# the text of `PROGRAM --help`, followed by `PROGRAM COMMAND --help` once for every command the
# first text names on a usage line ("usage: NAME COMMAND ..." or "       NAME COMMAND ...").
# The line @EXIT@ becomes the paragraph of `PROGRAM --help` that starts with "Exit status:",
# filled as running text, so that the manual's EXIT STATUS says what --help says.
# Each text is set as it is printed, except that a line longer than WIDTH characters is broken
# at blanks, its continuation indented to the line's description column, so that the page stays
# within 80 columns where the section indents it (7). A program whose --help or --version fails
# stops the build.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED WIDTH)
  set(WIDTH 73)
endif()

function(run_program out_var)
  execute_process(COMMAND ${PROGRAM} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} exited with ${rc}: ${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The text with every line of more than WIDTH characters broken at blanks, the way a reader
# would have wrapped it:
# - a usage line ("usage: NAME ..." or "       NAME ...") goes on 4 further in;
# - an option line ("  --years N     number of years") goes on at its description column (after
#   the first run of two or more blanks that follows text);
# - any other line goes on at its own indent.
# Where the next line continues the same text (it starts at that column, or it holds more of
# the usage's options), the rest is put in front of it, so a paragraph is filled again rather
# than broken into short lines.
function(wrap_lines out_var text)
  # Semicolons and brackets would change how CMake splits the lines into a list: each stands in
  # as a control character of its own while the lines are broken.
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  # An entry of a list: a word or words, two or more blanks, and its description.
  set(entry "^( *[^ ]+( [^ ]+)*  +)[^ ]")
  math(EXPR half "${WIDTH} / 2")
  math(EXPR head_length "${WIDTH} + 1")
  list(LENGTH lines count)
  set(out "")
  set(i 0)
  while(i LESS count)
    list(GET lines ${i} line)
    math(EXPR next "${i} + 1")
    string(LENGTH "${line}" length)
    if(length GREATER WIDTH)
      set(lead 0)
      if(line MATCHES "^( +)")
        string(LENGTH "${CMAKE_MATCH_1}" lead)
      endif()
      set(hang ${lead})
      set(prose TRUE)
      if(line MATCHES "^(usage: +| *)${name} ")
        string(LENGTH "${CMAKE_MATCH_1}" hang)
        math(EXPR hang "${hang} + 4")
        set(prose FALSE)
        set(continued "^ +${open}")  # the usage's options go on on the next line
      elseif(line MATCHES "${entry}")
        string(LENGTH "${CMAKE_MATCH_1}" column)
        if(column LESS_EQUAL half)
          set(hang ${column})
          set(prose FALSE)
        endif()
      endif()
      string(REPEAT " " ${hang} indent)
      if(NOT line MATCHES "^(usage: +| *)${name} ")
        set(continued "^${indent}[^ ]")
      endif()
      # At the last blank within WIDTH + 1 characters that is past the indent.
      string(SUBSTRING "${line}" 0 ${head_length} head)
      string(FIND "${head}" " " cut REVERSE)
      if(cut LESS_EQUAL hang)
        set(cut ${WIDTH})
      endif()
      string(SUBSTRING "${line}" 0 ${cut} first)
      string(REGEX REPLACE " +$" "" line "${first}")
      list(GET lines ${i} whole)
      string(SUBSTRING "${whole}" ${cut} -1 rest)
      string(REGEX REPLACE "^ +" "" rest "${rest}")
      set(following "")
      if(next LESS count)
        list(GET lines ${next} following)
      endif()
      set(joins FALSE)
      if(following MATCHES "${continued}" AND NOT (prose AND following MATCHES "${entry}"))
        set(joins TRUE)
      endif()
      if(joins)
        string(REGEX REPLACE "^ +" "" following "${following}")
        list(REMOVE_AT lines ${next})
        list(INSERT lines ${next} "${indent}${rest} ${following}")
      elseif(next LESS count)
        list(INSERT lines ${next} "${indent}${rest}")
        math(EXPR count "${count} + 1")
      else()
        list(APPEND lines "${indent}${rest}")
        math(EXPR count "${count} + 1")
      endif()
    endif()
    string(APPEND out "${line}\n")
    set(i ${next})
  endwhile()
  string(REGEX REPLACE "\n$" "" out "${out}")
  string(REPLACE "${semicolon}" ";" out "${out}")
  string(REPLACE "${open}" "[" out "${out}")
  string(REPLACE "${close}" "]" out "${out}")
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
wrap_lines(wrapped "${help}")
as_roff(help_roff "${wrapped}")
set(sections "${help_roff}")

# One list item per line; brackets and semicolons would change how CMake splits the list.
string(REGEX REPLACE "[][;]" " " help_lines "${help}")
string(REPLACE "\n" ";" help_lines "${help_lines}")
set(commands_done "")
foreach(line IN LISTS help_lines)
  if(line MATCHES "^(usage:)? +${name} ([a-z][a-z0-9-]*)( |$)")
    set(command ${CMAKE_MATCH_2})
    # A command with several usage lines (model-set) gets its section once.
    if(command IN_LIST commands_done)
      continue()
    endif()
    list(APPEND commands_done ${command})
    run_program(command_help ${command} --help)
    wrap_lines(command_help "${command_help}")
    as_roff(command_roff "${command_help}")
    string(APPEND sections ".SS ${name} ${command}\n${command_roff}")
  endif()
endforeach()

file(READ ${FRAME} page)
if(page MATCHES "@EXIT@")
  string(FIND "${help}" "Exit status:" exit_at)
  if(exit_at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} --help has no paragraph \"Exit status:\" for @EXIT@")
  endif()
  string(SUBSTRING "${help}" ${exit_at} -1 exit_text)
  string(FIND "${exit_text}" "\n\n" exit_end)
  if(exit_end GREATER -1)
    string(SUBSTRING "${exit_text}" 0 ${exit_end} exit_text)
  endif()
  string(REGEX REPLACE "^Exit status: *" "" exit_text "${exit_text}")
  string(STRIP "${exit_text}" exit_text)
  string(REGEX REPLACE "\n *" " " exit_text "${exit_text}")
  string(REPLACE "\\" "\\e" exit_text "${exit_text}")
  string(REPLACE "-" "\\-" exit_text "${exit_text}")
  if(exit_text MATCHES "^[.']")
    set(exit_text "\\&${exit_text}")
  endif()
  string(REPLACE "@EXIT@" "${exit_text}" page "${page}")
endif()
string(REPLACE "@VERSION@" "${version}" page "${page}")
string(REPLACE "@HELP@\n" "${sections}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
