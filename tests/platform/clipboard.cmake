# The clipboard service with its in-process backend.
add_executable(clipboard_test ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp)
target_link_libraries(clipboard_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(clipboard_test)
