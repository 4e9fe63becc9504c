# Run at build time (cmake -P) by the buildinfo target: writes the build
# text's inputs into OUT, and only when they changed, so that a build
# recompiles Update.cpp (and relinks) only for a new revision, or, from a
# tree with uncommitted changes, at most once an hour.
#   -DSOURCE_DIR=... -DOUT=... [-DGIT=git] [-DREVISION=n]
set(_rev "${REVISION}")
set(_rev_time "")
if(NOT _rev AND GIT)
  execute_process(COMMAND ${GIT} rev-list --count HEAD
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE _count
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _count)
    set(_rev ${_count})
    execute_process(COMMAND ${GIT} status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE _dirty ERROR_QUIET)
    execute_process(COMMAND ${GIT} log -1 --format=%cd --date=format-local:%Y%m%d%H%M%S
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE _rev_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_dirty)
      string(APPEND _rev "+")
    endif()
  endif()
endif()
if(NOT _rev)
  set(_rev 0)
endif()
# The build time counts only behind a "+" (the hours since the last commit);
# it is kept to the hour so that it does not change the file on every build.
set(_build_time "")
if(_rev MATCHES "\\+$")
  string(TIMESTAMP _build_time "%Y%m%d%H0000")
endif()
set(_text "// Generated at build time by cmake/BuildInfo.cmake.
#define CORVANTA_REVISION \"${_rev}\"
#define CORVANTA_REVISION_TIME \"${_rev_time}\"
#define CORVANTA_BUILD_TIME \"${_build_time}\"
")
set(_old "")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUT} "${_text}")
endif()
