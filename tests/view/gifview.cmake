add_executable(gifview_test ${CMAKE_CURRENT_LIST_DIR}/gifview_test.cpp)
target_link_libraries(gifview_test PRIVATE view gif headless_backend GTest::gtest_main)
target_compile_definitions(gifview_test PRIVATE BONUS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(gifview_test DISCOVERY_TIMEOUT 30)
