# The offer window on the headless backend, built with the program's own window definition.
add_executable(form1_test ${CMAKE_CURRENT_SOURCE_DIR}/form1_test.cpp)
target_link_libraries(form1_test PRIVATE offer headless_backend GTest::gtest_main)
target_compile_definitions(form1_test PRIVATE BANNER_GIF="${PROJECT_SOURCE_DIR}/app/banner.gif")
offer_definition(form1_test ${PROJECT_SOURCE_DIR}/app/main.def)
gtest_discover_tests(form1_test)
