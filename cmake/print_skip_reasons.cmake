# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): prints why each
# skipped case was skipped, which ctest's own summary leaves out. Reads the
# run's log, Testing/Temporary/LastTest.log under LOG_DIR (the build tree).
# The reason is what GoogleTest printed after "file:line: Skipped", or the
# "skipped: ..." line of a script test.
if(NOT EXISTS "${LOG_DIR}/Testing/Temporary/LastTest.log")
  return()
endif()
file(STRINGS "${LOG_DIR}/Testing/Temporary/LastTest.log" lines)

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
