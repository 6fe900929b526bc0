# Image files through the build's codecs (Qt's or the Windows Imaging Component).
if(TARGET platform_backend)
  add_executable(image_files_test ${CMAKE_CURRENT_LIST_DIR}/image_files_test.cpp)
  target_link_libraries(image_files_test PRIVATE platform_backend GTest::gtest_main)
  gtest_discover_tests(image_files_test)
endif()
