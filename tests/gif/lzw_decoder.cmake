# The LZW decoder of GIF image data, against a step-by-step reference decoder written in the test.
# The codec's sources are compiled in directly so that these tests do not wait on the rest of gif/.
add_executable(lzw_decoder_test
  ${CMAKE_CURRENT_LIST_DIR}/lzw_decoder_test.cpp
  ${PROJECT_SOURCE_DIR}/gif/lzw_decoder.cpp
  ${PROJECT_SOURCE_DIR}/gif/lzw_encoder.cpp
  ${PROJECT_SOURCE_DIR}/gif/dib_rows.cpp)
target_include_directories(lzw_decoder_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(lzw_decoder_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(lzw_decoder_test)
