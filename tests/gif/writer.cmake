# The GIF writer: exact stream layout, encoding of bitmap frames, round trips through giflib.
# giflib, the reference, is installed for the Linux builds only.
if(WIN32)
  return()
endif()
find_package(GIF REQUIRED)
add_executable(writer_test ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp)
target_include_directories(writer_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(writer_test PRIVATE gif GIF::GIF GTest::gtest_main)
gtest_discover_tests(writer_test)
