# The GIF picture: model, reader, frame bitmaps, the banner and the public conformance suites.
add_executable(gifimage_test ${CMAKE_CURRENT_LIST_DIR}/gifimage_test.cpp)
target_link_libraries(gifimage_test PRIVATE gif GTest::gtest_main)
target_compile_definitions(gifimage_test PRIVATE BONUS_BANNER_GIF="${PROJECT_SOURCE_DIR}/app/banner.gif")
gtest_discover_tests(gifimage_test)

if(TARGET platform_backend)
  add_executable(gifimage_conformance_test ${CMAKE_CURRENT_LIST_DIR}/gifimage_conformance_test.cpp)
  target_link_libraries(gifimage_conformance_test PRIVATE gif platform_backend GTest::gtest_main)
  target_compile_definitions(gifimage_conformance_test
                             PRIVATE BONUS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(gifimage_conformance_test)
endif()

# Every GIF in the test data decoded here and by giflib: the same colour indices. giflib, the
# reference, is installed for the Linux builds only.
if(NOT WIN32)
  find_package(GIF REQUIRED)
  add_executable(giflib_conformance_test ${CMAKE_CURRENT_LIST_DIR}/giflib_conformance_test.cpp)
  target_link_libraries(giflib_conformance_test PRIVATE gif GIF::GIF GTest::gtest_main)
  target_compile_definitions(giflib_conformance_test PRIVATE
                             BONUS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                             BONUS_BANNER_GIF="${PROJECT_SOURCE_DIR}/app/banner.gif")
  gtest_discover_tests(giflib_conformance_test)
endif()
