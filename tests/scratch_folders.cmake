# Every test of the suite runs with a temporary folder of its own (TMPDIR) under SCRATCH, so
# that what a test leaves behind is seen even when tests run in parallel, and names the test.
#   cmake -DSCRATCH=<folder> -DTESTS=<file naming one test a line> -DMODE=prepare -P this
#     makes every test's folder, empty;
#   cmake -DSCRATCH=<folder> -DTESTS=<file> -DMODE=check -P this
#     fails when any folder holds anything, naming the test and the entries, and removes
#     SCRATCH with all in it either way (a crashed test leaves nothing on the machine).
cmake_minimum_required(VERSION 3.20)

if(NOT SCRATCH OR NOT TESTS OR NOT MODE)
  message(FATAL_ERROR "SCRATCH, TESTS and MODE are needed")
endif()
file(STRINGS "${TESTS}" names)

if(MODE STREQUAL "prepare")
  file(REMOVE_RECURSE "${SCRATCH}")
  foreach(name ${names})
    file(MAKE_DIRECTORY "${SCRATCH}/${name}")
  endforeach()
elseif(MODE STREQUAL "check")
  set(left "")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SCRATCH}" "${SCRATCH}/*" "${SCRATCH}/.*")
  foreach(entry ${entries})
    if(entry IN_LIST names AND IS_DIRECTORY "${SCRATCH}/${entry}")
      file(GLOB inside LIST_DIRECTORIES true RELATIVE "${SCRATCH}/${entry}" "${SCRATCH}/${entry}/*" "${SCRATCH}/${entry}/.*")
      list(REMOVE_ITEM inside "." "..")
      foreach(item ${inside})
        string(APPEND left "\n  ${entry}: ${item}")
      endforeach()
    elseif(NOT entry STREQUAL "." AND NOT entry STREQUAL "..")
      string(APPEND left "\n  (no test): ${entry}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${SCRATCH}")
  if(NOT left STREQUAL "")
    message(FATAL_ERROR "tests left files in their temporary folders:${left}")
  endif()
else()
  message(FATAL_ERROR "MODE is prepare or check, not ${MODE}")
endif()
