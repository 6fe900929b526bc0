# The launcher. Its helper program must sit beside the test executable: the process service
# searches the running program's directory first.
add_executable(appexec_helper ${CMAKE_CURRENT_SOURCE_DIR}/helpers/report_and_exit.cpp)
set_target_properties(appexec_helper PROPERTIES OUTPUT_NAME report_and_exit)
add_executable(appexec_test ${CMAKE_CURRENT_SOURCE_DIR}/appexec_test.cpp)
set_target_properties(appexec_test appexec_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                             ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(appexec_test appexec_helper)
target_link_libraries(appexec_test PRIVATE offer headless_backend GTest::gtest_main)
gtest_discover_tests(appexec_test)
