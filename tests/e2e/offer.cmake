# End-to-end tests of the real program under Xvfb + openbox (label e2e; run against the release
# build), at 96 dpi and, as e2e.density_*, at other densities, with the program of
# damaged_program.cmake beside it. The Windows build has its own (wine_offer.cmake).
if(TARGET bonus-offer AND NOT WIN32)
  set(offer_definition ${PROJECT_SOURCE_DIR}/app/main.def)

  # Reports the density and text heights the Qt backend finds, for the density tests.
  add_executable(e2e_backend_metrics ${CMAKE_CURRENT_SOURCE_DIR}/helpers/backend_metrics.cpp)
  target_link_libraries(e2e_backend_metrics PRIVATE platform_qt)

  function(offer_e2e_test name case)
    add_test(NAME e2e.${name}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/offer_e2e.py ${case})
    set_tests_properties(e2e.${name} PROPERTIES
      LABELS e2e
      TIMEOUT 120
      ENVIRONMENT "BONUS_OFFER=$<TARGET_FILE:bonus-offer>;BONUS_OFFER_DAMAGED=$<TARGET_FILE:bonus-offer-damaged>;BACKEND_METRICS=$<TARGET_FILE:e2e_backend_metrics>;OFFER_DEFINITION=${offer_definition};BANNER_REFERENCE=${PROJECT_SOURCE_DIR}/tests/data/banner/banner_decoded.png")
  endfunction()
  foreach(case accept companion_missing decline alt_f4 close_box keys_choose_nothing
               press_leave_release_does_nothing window_layout damaged_banner)
    offer_e2e_test(${case} OfferWindowTest.test_${case})
  endforeach()
  foreach(case xft_96_over_a_192_dpi_screen xft_120 xft_144 xft_192 screen_144_without_xft
               qt_scale_settings_neither_scale_the_window_nor_get_lost)
    offer_e2e_test(density_${case} DensityTest.test_${case})
  endforeach()
endif()
