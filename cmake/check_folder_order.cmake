# Checks that the folders under src/ include each other only downwards, so no two folders
# depend on each other. Run as a test:
#   cmake -DSOURCE_DIR=<tree holding src/> -P check_folder_order.cmake
# A file in a folder may include files of its own folder and of the folders listed before it;
# fitter/ (the Engine) includes only common/ and language/, and no other folder includes fitter/, with one
# exception: the Engine's library header fitter/engine_api.h (standard library only) may be
# included by runs/, which fits model sets in-process through it, and by the command line's
# main.cpp, which hands the library to runs/. Every
# include names its folder from src/ ("project/session.h"); "../" paths are refused here and in
# the tests, whose shared helpers live in tests/support/.
#
# Includes are read in both forms, "folder/file.h" and <folder/file.h>, since src/ is a public
# include folder and either form reaches a folder's headers. A folder of src/ that the order does
# not list fails the check, and so does a docs/architecture.md whose folder table lists other
# folders or another order (the tree's own docs, where it has them).
include(${CMAKE_CURRENT_LIST_DIR}/folder_order.cmake)

cmake_policy(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_folder_order: SOURCE_DIR is not set")
endif()

set(failures "")

# The folders the tree has: each must stand in the order (or be the Engine's).
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
set(tree_folders "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${entry})
    list(APPEND tree_folders ${entry})
    list(FIND KV_FOLDER_ORDER "${entry}" at)
    if(at EQUAL -1 AND NOT entry STREQUAL KV_ENGINE_FOLDER)
      string(APPEND failures "  src/${entry}/: folder ${entry}/ is not in the folder order (cmake/folder_order.cmake)\n")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)
foreach(rel IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  string(REGEX MATCH "^(src|tests)/([^/]+)/" _ "${rel}")
  set(top "${CMAKE_MATCH_1}")
  set(folder "${CMAKE_MATCH_2}")
  list(FIND KV_FOLDER_ORDER "${folder}" own)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "include[ \t]*[\"<]([^\">]*)[\">]" _ "${line}")
    set(target "${CMAKE_MATCH_1}")
    if(target MATCHES "(^|/)\\.\\./")
      string(APPEND failures "  ${rel}: \"${target}\" climbs out of its folder\n")
      continue()
    endif()
    if(NOT top STREQUAL "src" OR NOT target MATCHES "^([^/]+)/")
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    # <QtCore/...>, <nlohmann/...> and the like are not folders of src/.
    list(FIND tree_folders "${to}" is_ours)
    if(is_ours EQUAL -1 OR to STREQUAL folder)
      continue()
    endif()
    if(folder STREQUAL KV_ENGINE_FOLDER)
      if(NOT to IN_LIST KV_ENGINE_INCLUDES)
        string(APPEND failures "  ${rel}: the Engine includes \"${target}\"; it may include only ${KV_ENGINE_INCLUDES}\n")
      endif()
      continue()
    endif()
    if(target STREQUAL "fitter/engine_api.h" AND (folder STREQUAL "runs" OR rel STREQUAL "src/cli/main.cpp"))
      continue()
    endif()
    if(to STREQUAL KV_ENGINE_FOLDER)
      string(APPEND failures "  ${rel}: includes the Engine's \"${target}\"\n")
      continue()
    endif()
    list(FIND KV_FOLDER_ORDER "${to}" theirs)
    if(own EQUAL -1 OR theirs EQUAL -1)
      # Reported once above, as a folder missing from the order.
    elseif(theirs GREATER own)
      string(APPEND failures "  ${rel}: ${folder}/ includes the higher folder's \"${target}\"\n")
    endif()
  endforeach()
endforeach()

# docs/architecture.md's folder table: its rows are the lines that open with a folder name in
# back quotes, "| `name/` |"; they must be the order, with the Engine's folder right after the
# last folder it may include.
if(EXISTS ${SOURCE_DIR}/docs/architecture.md)
  file(STRINGS ${SOURCE_DIR}/docs/architecture.md rows REGEX "^\\| `[a-z_]+/` \\|")
  set(documented "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^\\| `([a-z_]+)/`" _ "${row}")
    list(APPEND documented ${CMAKE_MATCH_1})
  endforeach()
  set(expected ${KV_FOLDER_ORDER})
  list(GET KV_ENGINE_INCLUDES -1 last_included)
  list(FIND expected ${last_included} engine_at)
  math(EXPR engine_at "${engine_at} + 1")
  list(INSERT expected ${engine_at} ${KV_ENGINE_FOLDER})
  if(NOT documented STREQUAL expected)
    string(REPLACE ";" " " documented_text "${documented}")
    string(REPLACE ";" " " expected_text "${expected}")
    string(APPEND failures "  docs/architecture.md: the folder table lists ${documented_text}; the order is ${expected_text}\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "The folder order is broken (order: ${KV_FOLDER_ORDER}):\n${failures}")
endif()
