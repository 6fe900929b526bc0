# The toolkit's UI layer without a window system: definition reader, painting, flat button,
# application loop and timer, on the headless backend.
add_executable(ui_test ${CMAKE_CURRENT_SOURCE_DIR}/ui_test.cpp
                       ${CMAKE_CURRENT_SOURCE_DIR}/definition_reader_test.cpp
                       ${CMAKE_CURRENT_SOURCE_DIR}/flatbutton_test.cpp)
target_link_libraries(ui_test PRIVATE headless_backend GTest::gtest_main)
gtest_discover_tests(ui_test)

# The Qt backend under Qt's offscreen platform with a 96-dpi 1280x1024 screen.
if(TARGET platform_qt)
  add_executable(qt_backend_test ${CMAKE_CURRENT_SOURCE_DIR}/qt_backend_test.cpp)
  target_link_libraries(qt_backend_test PRIVATE platform_qt Qt6::Widgets GTest::gtest)
  target_compile_definitions(qt_backend_test PRIVATE
    BONUS_OFFSCREEN_CONFIG="${CMAKE_CURRENT_SOURCE_DIR}/offscreen_screen.json")
  gtest_discover_tests(qt_backend_test PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/offscreen_screen.json")
endif()
