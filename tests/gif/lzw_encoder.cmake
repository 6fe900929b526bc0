# The LZW encoder, checked against a step-by-step hash-table encoder and decoded back with giflib.
# giflib, the reference, is installed for the Linux builds only.
if(WIN32)
  return()
endif()
find_package(GIF REQUIRED)
add_executable(lzw_encoder_test ${CMAKE_CURRENT_LIST_DIR}/lzw_encoder_test.cpp)
target_link_libraries(lzw_encoder_test PRIVATE gif GIF::GIF GTest::gtest_main)
gtest_discover_tests(lzw_encoder_test)
