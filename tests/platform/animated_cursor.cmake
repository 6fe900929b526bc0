# Icons and animated cursors: ICO/CUR images of every depth, ANI rates and sequences, bad files.
add_executable(animated_cursor_test ${CMAKE_CURRENT_LIST_DIR}/animated_cursor_test.cpp)
target_include_directories(animated_cursor_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(animated_cursor_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(animated_cursor_test)
