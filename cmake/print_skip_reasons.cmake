# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints why each
# skipped case was skipped, which ctest's own summary leaves out. Reads the
# run's log under LOG_DIR (the build tree): while the post-test step runs,
# ctest still writes it as Testing/Temporary/LastTest.log.tmp; LastTest.log is
# then the former run's, and a listing (ctest -N) makes no log at all.
# The reason is what GoogleTest printed after "file:line: Skipped", or the
# "skipped: ..." line of a script test.
set(log "${LOG_DIR}/Testing/Temporary/LastTest.log.tmp")
if(NOT EXISTS "${log}")
  return()
endif()
file(STRINGS "${log}" lines)

set(report "")
set(name "")
set(reason "")
set(in_gtest_reason FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(reason "")
    set(in_gtest_reason FALSE)
  elseif(line MATCHES "^\\[  SKIPPED \\] ")
    set(in_gtest_reason FALSE)
  elseif(in_gtest_reason)
    string(APPEND reason " ${line}")
  elseif(line MATCHES ":[0-9]+: Skipped$")
    set(in_gtest_reason TRUE)
  elseif(line MATCHES "^skipped: (.*)$" AND reason STREQUAL "")
    set(reason " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^Skip regular expression found in output")
    string(STRIP "${reason}" reason)
    if(reason STREQUAL "")
      set(reason "(no reason printed)")
    endif()
    string(APPEND report "\t${name}: ${reason}\n")
  endif()
endforeach()

if(NOT report STREQUAL "")
  message("Why the skipped tests did not run:\n${report}")
endif()
