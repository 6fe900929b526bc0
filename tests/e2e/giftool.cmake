# End to end: giftool play in a real window under Xvfb + openbox (label e2e); on the Windows build
# giftool.exe under Wine.
if(TARGET giftool)
  set(giftool_environment "GIFTOOL=$<TARGET_FILE:giftool>" ${wine_e2e_environment})
  foreach(case plays_both_frames plays_both_frames_drawing_asynchronously
               a_larger_window_shows_the_picture_at_its_top_left stretch_fills_the_window
               center_places_the_picture_in_the_middle)
    add_test(NAME e2e.giftool_${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/giftool_play_e2e.py
                     GiftoolPlayTest.test_${case})
    set_tests_properties(e2e.giftool_${case} PROPERTIES
      LABELS e2e
      TIMEOUT 120
      ENVIRONMENT "${giftool_environment}")
  endforeach()
endif()
