# giftool as a command-line program: conventions, errors, standard input and output, files
# (a table of cases; no display needed). The table holds POSIX's texts and terminals; the Windows
# build has its own (giftool_windows.cmake).
if(TARGET giftool AND NOT WIN32)
  add_test(NAME giftool_cli COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/giftool_cli_test.py)
  set_tests_properties(giftool_cli PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "GIFTOOL=$<TARGET_FILE:giftool>;GIFTOOL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endif()
