# The GIF picture: model, reader, frame bitmaps, the banner and the public conformance suites.
add_executable(gifimage_test ${CMAKE_CURRENT_LIST_DIR}/gifimage_test.cpp)
target_link_libraries(gifimage_test PRIVATE gif GTest::gtest_main)
gtest_discover_tests(gifimage_test)
