# SPDX-License-Identifier: GPL-3.0-or-later
# The folders of src/, lowest first: a folder may include its own files and those of the
# folders before it, never those after it. This list is the one place the order is written:
# src/CMakeLists.txt builds the libraries from it, cmake/check_folder_order.cmake checks the
# includes against it, and the same check holds docs/architecture.md's folder table to it.
#
# Why this order: what every program needs comes first (common/), then the Engine's input
# language (language/), which the Engine and the desktop read with one scanner; then the
# desktop's knowledge of the Engine's files and of model formulas, which are plain text work without a window; then the Qt
# seams (platform/), which every window needs and which know no subject; then the project, which
# the feature folders share; then the feature folders, each a subsystem with its logic and its
# windows (results/ before runs/, since a run reads results back; summary/ before sightings/ and
# simulation/, which make capture histories for the summary); then editor/, whose Run command
# starts a run; and at the top the two programs' own folders, cli/ and app/, which nothing
# includes. fitter/ (the Engine) stands outside the order: it includes only the folders of
# KV_ENGINE_INCLUDES, and only runs/ and cli/main.cpp may include its one library header,
# fitter/engine_api.h.
set(KV_FOLDER_ORDER
  common       # numbers, text files, results of a call, random numbers
  language     # the Engine's input language: the one scanner the Engine and the desktop read it with
  enginefiles  # the model input's text and the listing, as the desktop writes and reads them
  formula      # model descriptions, year covariates, and the Engine input they compile to
  platform     # Qt seams: dialogs, program folder, fonts, text viewer, the model-name box
  project      # the project file, its row type, the session, project-folder helpers
  results      # the results table, results files, model selection and averaging, their views
  runs         # running the Engine: process runners, project runs, model sets
  summary      # capture histories, their summary and the Engine input they give
  sightings    # field sighting records made into capture histories
  simulation   # simulated capture histories
  decoding     # each female's reconstructed history from a fitted model
  editor       # the input editor and its Run handler
  report       # the report for the paper: one HTML page with its CSV files and SVG figures
  cli          # kelvandrost-cli: one file per command
  app          # the desktop program's main window and start
)
# The Engine's folder, outside the order (see above), and the folders it may include.
set(KV_ENGINE_FOLDER fitter)
set(KV_ENGINE_INCLUDES common language)
