# End-to-end tests of the real program under Xvfb + openbox (label e2e; run against the release
# build). The second program carries a banner whose GIF header the reader rejects.
# The Linux build; the Windows build has its own (wine_*.cmake).
if(WIN32)
  return()
endif()
if(TARGET bonus-offer)
  set(offer_definition ${PROJECT_SOURCE_DIR}/app/main.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${offer_definition})
  file(READ ${offer_definition} definition)
  # "GIF89a" (47 49 46 38 39 61) at the start of the banner's stream becomes "GIF77a".
  string(FIND "${definition}" "474946383961" at)
  string(SUBSTRING "${definition}" 0 ${at} head)
  math(EXPR rest "${at} + 12")
  string(SUBSTRING "${definition}" ${rest} -1 tail)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/damaged_banner.def "${head}474946373761${tail}")
  offer_program(bonus-offer-damaged ${CMAKE_CURRENT_BINARY_DIR}/damaged_banner.def)
  set_target_properties(bonus-offer-damaged PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_CURRENT_BINARY_DIR})

  foreach(case accept companion_missing decline alt_f4 close_box keys_choose_nothing
               press_leave_release_does_nothing window_layout damaged_banner)
    add_test(NAME e2e.${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/offer_e2e.py
                     OfferWindowTest.test_${case})
    set_tests_properties(e2e.${case} PROPERTIES
      LABELS e2e
      TIMEOUT 120
      ENVIRONMENT "BONUS_OFFER=$<TARGET_FILE:bonus-offer>;BONUS_OFFER_DAMAGED=$<TARGET_FILE:bonus-offer-damaged>;OFFER_DEFINITION=${offer_definition};BANNER_REFERENCE=${PROJECT_SOURCE_DIR}/tests/data/banner/banner_decoded.png")
  endforeach()
endif()
