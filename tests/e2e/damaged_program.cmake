# The offer program with a banner whose GIF header the reader rejects, for the end-to-end tests
# of both systems.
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
endif()
