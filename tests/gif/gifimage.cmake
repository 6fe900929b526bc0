# The GIF picture: model, reader, frame bitmaps, the banner and the public conformance suites.
add_executable(gifimage_test ${CMAKE_CURRENT_LIST_DIR}/gifimage_test.cpp)
target_link_libraries(gifimage_test PRIVATE gif GTest::gtest_main)
target_compile_definitions(gifimage_test PRIVATE BONUS_BANNER_GIF="${PROJECT_SOURCE_DIR}/app/banner.gif")
gtest_discover_tests(gifimage_test)

if(TARGET platform_qt)
  add_executable(gifimage_conformance_test ${CMAKE_CURRENT_LIST_DIR}/gifimage_conformance_test.cpp)
  target_link_libraries(gifimage_conformance_test PRIVATE gif platform_qt GTest::gtest_main)
  target_compile_definitions(gifimage_conformance_test
                             PRIVATE BONUS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(gifimage_conformance_test)
endif()

# giftool on a corpus file and on a file that is not a GIF.
if(TARGET giftool)
  set(giftool_data ${PROJECT_SOURCE_DIR}/tests/data/peterdn-gif-test-suite/gifs)
  add_test(NAME giftool_info COMMAND giftool info ${giftool_data}/animated_transparent_loop.gif)
  set_tests_properties(giftool_info PROPERTIES PASS_REGULAR_EXPRESSION
    "version=89a screen=100x100 frames=4 loop=0 background=#8fbc8f comments=0\nframe=0 origin=0,0 size=100x100 delay=1000 disposal=1 key=#000000 interlaced=no damaged=no own_table=no color_table=global\nframe=1 origin=10,10 size=30x30 delay=1000 disposal=2 key=none interlaced=no damaged=no own_table=yes color_table=local")
  add_test(NAME giftool_info_no_color_table
           COMMAND giftool info ${PROJECT_SOURCE_DIR}/tests/data/lzw-cases/no-color-table.gif)
  set_tests_properties(giftool_info_no_color_table PROPERTIES PASS_REGULAR_EXPRESSION
    "frame=0 origin=0,0 size=24x16 .* own_table=no color_table=none\n")
  add_test(NAME giftool_decode COMMAND ${CMAKE_COMMAND} -DGIFTOOL=$<TARGET_FILE:giftool>
           -DINPUT=${giftool_data}/animated_loop.gif -DOUTDIR=${CMAKE_CURRENT_BINARY_DIR}/giftool_decode
           -P ${CMAKE_CURRENT_LIST_DIR}/scripts/giftool_decode_check.cmake)
  add_test(NAME giftool_bad_file COMMAND sh -c
           "$<TARGET_FILE:giftool> info ${giftool_data}/../LICENSE 2>&1; echo rc=$?")
  set_tests_properties(giftool_bad_file PROPERTIES PASS_REGULAR_EXPRESSION "^Unknown GIF version\nrc=1")
endif()

# Every GIF in the test data decoded here and by giflib: the same colour indices.
find_package(GIF REQUIRED)
add_executable(giflib_conformance_test ${CMAKE_CURRENT_LIST_DIR}/giflib_conformance_test.cpp)
target_link_libraries(giflib_conformance_test PRIVATE gif GIF::GIF GTest::gtest_main)
target_compile_definitions(giflib_conformance_test PRIVATE
                           BONUS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                           BONUS_BANNER_GIF="${PROJECT_SOURCE_DIR}/app/banner.gif")
gtest_discover_tests(giflib_conformance_test)
