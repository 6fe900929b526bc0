# End to end: giftool copy and paste through the X11 clipboard under Xvfb + openbox, with xclip
# as the other program (label e2e); on the Windows build giftool.exe under Wine, whose clipboard
# reaches X programs through Wine.
if(TARGET giftool)
  set(giftool_environment "GIFTOOL=$<TARGET_FILE:giftool>" ${wine_e2e_environment})
  foreach(case copy_offers_the_prefixed_stream_until_taken_over
               paste_reads_gif_data_offered_by_another_program
               paste_takes_a_plain_image_without_gif_data
               paste_fails_cleanly_without_a_picture)
    add_test(NAME e2e.clipboard_${case}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_e2e.py
                     ClipboardTest.test_${case})
    set_tests_properties(e2e.clipboard_${case} PROPERTIES
      LABELS e2e
      TIMEOUT 120
      ENVIRONMENT "${giftool_environment}")
  endforeach()
endif()
