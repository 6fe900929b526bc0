# The process service and the shell "open" service. The helper programs must sit beside the test
# executable: the tests rely on the service searching the running program's directory first.
# POSIX only: the Windows services have their own tests (tests/platform/win32).
if(WIN32)
  return()
endif()
add_executable(process_helper_exit_with ${CMAKE_CURRENT_SOURCE_DIR}/helpers/exit_with.cpp)
add_executable(process_helper_kill_self ${CMAKE_CURRENT_SOURCE_DIR}/helpers/kill_self.cpp)
add_executable(process_test ${CMAKE_CURRENT_SOURCE_DIR}/process_test.cpp)
set_target_properties(process_helper_exit_with PROPERTIES OUTPUT_NAME exit_with)
set_target_properties(process_helper_kill_self PROPERTIES OUTPUT_NAME kill_self)
set_target_properties(process_test process_helper_exit_with process_helper_kill_self
                      PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(process_test process_helper_exit_with process_helper_kill_self)
target_link_libraries(process_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(process_test)
