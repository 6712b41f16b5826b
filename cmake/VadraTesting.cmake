# vadra_add_test(NAME name SOURCES ... LIBS ... [PROPERTIES prop value ...])
# One GoogleTest executable per call; every TEST becomes its own CTest case,
# with the given CTest properties besides the time-out.
function(vadra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()
