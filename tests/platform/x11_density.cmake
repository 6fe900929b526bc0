# Reading an X11 desktop's density from its resources and its screen size.
if(TARGET platform_qt)
  add_executable(x11_density_test ${CMAKE_CURRENT_LIST_DIR}/x11_density_test.cpp)
  target_link_libraries(x11_density_test PRIVATE platform_qt GTest::gtest_main)
  gtest_discover_tests(x11_density_test)
endif()
