# The Win32 services and backend (Windows build only; the tests run under Wine, headless). The
# helper program must sit beside the test executables: the process service searches the running
# program's directory first.
if(NOT WIN32)
  return()
endif()
set(win32_tests ${CMAKE_CURRENT_SOURCE_DIR}/win32)
add_executable(win32_helper_record_and_exit ${win32_tests}/helpers/record_and_exit.cpp)
set_target_properties(win32_helper_record_and_exit PROPERTIES OUTPUT_NAME record_and_exit)

add_executable(win32_process_test ${win32_tests}/process_test.cpp)
add_dependencies(win32_process_test win32_helper_record_and_exit)
target_link_libraries(win32_process_test PRIVATE platform_core GTest::gtest_main)
gtest_discover_tests(win32_process_test)

add_executable(win32_clipboard_test ${win32_tests}/clipboard_test.cpp)
target_link_libraries(win32_clipboard_test PRIVATE platform_backend user32 GTest::gtest_main)
# One clipboard for every program of the Wine prefix: its tests take turns.
gtest_discover_tests(win32_clipboard_test PROPERTIES RESOURCE_LOCK system_clipboard)

add_executable(win32_backend_test ${win32_tests}/backend_test.cpp)
target_link_libraries(win32_backend_test PRIVATE platform_backend user32 gdi32 GTest::gtest)
gtest_discover_tests(win32_backend_test)
