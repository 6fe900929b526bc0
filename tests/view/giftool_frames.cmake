# giftool frames against the expected composed frames of a public suite.
if(TARGET giftool)
  add_test(NAME giftool_frames
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/giftool_frames_check.py)
  set_tests_properties(giftool_frames PROPERTIES
    ENVIRONMENT "GIFTOOL=$<TARGET_FILE:giftool>;GIFTOOL_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR};TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endif()
