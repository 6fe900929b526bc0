# End-to-end tests of the Windows program under Wine in Xvfb (label e2e), with a fake companion
# program.
if(NOT WIN32 OR NOT TARGET bonus-offer)
  return()
endif()
add_executable(e2e_fake_korvin WIN32 ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_korvin.cpp)

set(offer_definition ${PROJECT_SOURCE_DIR}/app/main.def)
foreach(case accept companion_missing companion_planted_in_the_current_directory_is_not_started
             decline alt_f4 close_box keys_choose_nothing press_leave_release_does_nothing
             window_layout damaged_banner)
  add_test(NAME e2e.wine_${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/offer_wine_e2e.py
                   OfferWindowWineTest.test_${case})
  list(APPEND wine_offer_tests e2e.wine_${case})
endforeach()
add_test(NAME e2e.wine_window_at_192_dpi
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/offer_wine_e2e.py
                 OfferWindowWine192DpiTest.test_window_scaled_by_the_measured_text_height)
list(APPEND wine_offer_tests e2e.wine_window_at_192_dpi)
set_tests_properties(${wine_offer_tests} PROPERTIES
  LABELS e2e
  TIMEOUT 180
  ENVIRONMENT "${wine_e2e_environment};BONUS_OFFER=$<TARGET_FILE:bonus-offer>;BONUS_OFFER_DAMAGED=$<TARGET_FILE:bonus-offer-damaged>;FAKE_KORVIN=$<TARGET_FILE:e2e_fake_korvin>;OFFER_DEFINITION=${offer_definition};BANNER_REFERENCE=${PROJECT_SOURCE_DIR}/tests/data/banner/banner_decoded.png")
