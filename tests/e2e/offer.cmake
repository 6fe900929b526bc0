# End-to-end tests of the real program under Xvfb + openbox (label e2e; run against the release
# build), with the program of damaged_program.cmake beside it. The Windows build has its own
# (wine_offer.cmake).
if(TARGET bonus-offer AND NOT WIN32)
  set(offer_definition ${PROJECT_SOURCE_DIR}/app/main.def)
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
