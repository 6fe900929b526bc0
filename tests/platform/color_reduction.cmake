# Reduction of true-colour pixels to at most 256 palette colours, or to grey levels.
add_executable(color_reduction_test ${CMAKE_CURRENT_LIST_DIR}/color_reduction_test.cpp)
target_link_libraries(color_reduction_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(color_reduction_test)
