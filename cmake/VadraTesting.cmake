# vadra_add_test(NAME name SOURCES ... LIBS ... [PROPERTIES prop value ...])
# One GoogleTest executable per call; every TEST becomes its own CTest case,
# with the given CTest properties besides the time-out.
function(vadra_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()

# ctest's summary names a skipped case but not why it was skipped; after every
# run ctest prints each skipped case's reason from the run's log.
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" \\\"-DLOG_DIR=${CMAKE_BINARY_DIR}\\\" -P \\\"${CMAKE_CURRENT_LIST_DIR}/print_skip_reasons.cmake\\\"\")\n")
