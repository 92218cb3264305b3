# Checks that the folders under src/ include each other only downwards, so no two folders
# depend on each other. Run as a test:
#   cmake -DSOURCE_DIR=<tree holding src/> -P check_folder_order.cmake
# A file in a folder may include files of its own folder and of the folders listed before it;
# fitter/ (the Engine) includes only common/ and no other folder includes fitter/, with one
# exception: the Engine's library header fitter/engine_api.h (standard library only) may be
# included by runs/, which fits model sets in-process through it, and by the command line's
# main.cpp, which hands the library to runs/. Every
# include names its folder from src/ ("project/session.h"); "../" paths are refused here and in
# the tests, whose shared helpers live in tests/support/.
#
# The order, lowest first (docs/architecture.md explains each folder):
set(KV_FOLDER_ORDER
  common       # numbers, text files, results of a call, random numbers
  enginefiles  # the model input's text and the listing, as the desktop writes and reads them
  formula      # model descriptions, year covariates, and the Engine input they compile to
  platform     # Qt seams: dialogs, program folder, fonts, text viewer, the model-name box
  project      # the project file, its row type, the session, project-folder helpers
  results      # the results table, results files, model selection and averaging, their views
  runs         # running the Engine: process runners, project runs, model sets
  summary      # capture histories, their summary and the Engine input they give
  sightings    # field sighting records made into capture histories
  simulation   # simulated capture histories
  editor       # the input editor and its Run handler
  cli          # kelvandrost-cli: one file per command
  app          # the desktop program's main window and start
)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_folder_order: SOURCE_DIR is not set")
endif()

set(failures "")
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp)
foreach(rel IN LISTS files)
  file(STRINGS ${SOURCE_DIR}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  string(REGEX MATCH "^(src|tests)/([^/]+)/" _ "${rel}")
  set(top "${CMAKE_MATCH_1}")
  set(folder "${CMAKE_MATCH_2}")
  list(FIND KV_FOLDER_ORDER "${folder}" own)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]*)\"" _ "${line}")
    set(target "${CMAKE_MATCH_1}")
    if(target MATCHES "(^|/)\\.\\./")
      string(APPEND failures "  ${rel}: \"${target}\" climbs out of its folder\n")
      continue()
    endif()
    if(NOT top STREQUAL "src" OR NOT target MATCHES "^([^/]+)/")
      continue()
    endif()
    set(to "${CMAKE_MATCH_1}")
    if(to STREQUAL folder)
      continue()
    endif()
    if(folder STREQUAL "fitter")
      if(NOT to STREQUAL "common")
        string(APPEND failures "  ${rel}: the Engine includes \"${target}\"; it may include only common/\n")
      endif()
      continue()
    endif()
    if(target STREQUAL "fitter/engine_api.h" AND (folder STREQUAL "runs" OR rel STREQUAL "src/cli/main.cpp"))
      continue()
    endif()
    if(to STREQUAL "fitter")
      string(APPEND failures "  ${rel}: includes the Engine's \"${target}\"\n")
      continue()
    endif()
    list(FIND KV_FOLDER_ORDER "${to}" theirs)
    if(own EQUAL -1)
      string(APPEND failures "  ${rel}: folder ${folder}/ is not in the folder order\n")
    elseif(theirs EQUAL -1)
      # Not a folder of src/ (a generated header such as common/version.h is in common/).
    elseif(theirs GREATER own)
      string(APPEND failures "  ${rel}: ${folder}/ includes the higher folder's \"${target}\"\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Folders include upwards (order: ${KV_FOLDER_ORDER}):\n${failures}")
endif()
