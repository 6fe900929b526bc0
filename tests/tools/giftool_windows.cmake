# giftool.exe under Wine: every file command, binary standard streams, Windows' lines and texts.
if(TARGET giftool AND WIN32)
  add_test(NAME giftool_windows
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/giftool_windows_test.py)
  set_tests_properties(giftool_windows PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "GIFTOOL=$<TARGET_FILE:giftool>;GIFTOOL_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR};GIFTOOL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endif()
