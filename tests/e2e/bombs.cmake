# End to end: giftool on small hostile GIFs under a 2 GB address-space limit (label e2e; needs
# no display).
# The limit is an address-space limit of POSIX (ulimit -v).
if(WIN32)
  return()
endif()
if(TARGET giftool)
  add_test(NAME e2e.giftool_bombs
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/bombs_e2e.py)
  set_tests_properties(e2e.giftool_bombs PROPERTIES
    LABELS e2e
    TIMEOUT 300
    ENVIRONMENT "GIFTOOL=$<TARGET_FILE:giftool>")
endif()
