# Writes the version source: the project's version and the git revision being built (with
# "-dirty" when tracked files differ from it), or "unknown" outside a git checkout.
# Run at every build with -DSRC=... -DOUT=... -DVERSION=...; the file is rewritten only when
# its text changes, so an unchanged revision rebuilds nothing.
set(revision "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE rev RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND rev)
    set(revision ${rev})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND NOT changes STREQUAL "")
      set(revision "${revision}-dirty")
    endif()
  endif()
endif()
set(template [=[// Written by the build: the version and the git revision it was built from.
#include "player/version.h"
const char* bwVersion() { return "@VERSION@"; }
const char* bwRevision() { return "@revision@"; }
]=])
string(CONFIGURE "${template}" text @ONLY)
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
