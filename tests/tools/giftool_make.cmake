# giftool make: its animations decoded by this library and by giflib.
# giflib, the reference, is installed for the Linux builds only.
if(WIN32)
  return()
endif()
if(TARGET giftool)
  find_package(GIF REQUIRED)
  add_executable(giftool_make_test ${CMAKE_CURRENT_LIST_DIR}/giftool_make_test.cpp)
  target_link_libraries(giftool_make_test PRIVATE gif GIF::GIF GTest::gtest_main)
  target_compile_definitions(giftool_make_test PRIVATE GIFTOOL_PATH="$<TARGET_FILE:giftool>")
  add_dependencies(giftool_make_test giftool)
  gtest_discover_tests(giftool_make_test)
endif()
