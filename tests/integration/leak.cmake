# The leak tests: 500 update runs in one process against the scriptable
# server, a quick descriptor check over a few, and the command under
# valgrind on every path. Included from
# tests/integration/CMakeLists.txt after KESTRUNE_INTEGRATION_ENVIRONMENT.

add_executable(RunLeakTest ${CMAKE_CURRENT_LIST_DIR}/RunLeakTest.cpp)
target_link_libraries(RunLeakTest PRIVATE kestrune_core kestrune_sockets kestrune_server_process
                      GTest::gtest_main)

set(KESTRUNE_LEAK_ENVIRONMENT ${KESTRUNE_INTEGRATION_ENVIRONMENT}
    "PYTHON=${Python3_EXECUTABLE}")

# Three of the runs wait for a reply that never comes, bounded by the
# settings' timeout of 2 s.
add_test(NAME RunLeakTest COMMAND RunLeakTest --gtest_filter=RunLeakTest.*)
set_tests_properties(RunLeakTest PROPERTIES
  ENVIRONMENT "${KESTRUNE_LEAK_ENVIRONMENT}"
  TIMEOUT 300)

# The quick descriptor check: one run on each path, the silent one bounded
# by the settings' timeout.
add_test(NAME RunDescriptorCheck COMMAND RunLeakTest --gtest_filter=RunDescriptorCheck.*)
set_tests_properties(RunDescriptorCheck PROPERTIES
  ENVIRONMENT "${KESTRUNE_LEAK_ENVIRONMENT}"
  TIMEOUT 60)

# Valgrind and AddressSanitizer cannot share a process; the sanitized build
# leaves the leak hunt to LeakSanitizer.
find_program(KESTRUNE_VALGRIND valgrind)
if(KESTRUNE_VALGRIND AND NOT KESTRUNE_SANITIZE)
  add_test(NAME kestrune_update_valgrind
           COMMAND RunLeakTest --gtest_filter=CommandUnderValgrind.*)
  set_tests_properties(kestrune_update_valgrind PROPERTIES
    ENVIRONMENT "${KESTRUNE_LEAK_ENVIRONMENT}"
    TIMEOUT 300)
endif()
