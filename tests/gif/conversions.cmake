# Conversions between GIF pictures and other graphics, and the clipboard exchange.
add_executable(conversions_test ${CMAKE_CURRENT_LIST_DIR}/conversions_test.cpp)
target_include_directories(conversions_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(conversions_test PRIVATE gif GTest::gtest_main)
gtest_discover_tests(conversions_test)
