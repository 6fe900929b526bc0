# giftool: command-line inspection and decoding of GIF files. Every .cpp file in giftool/ is one
# command group that registers its own commands.
if(TARGET platform_backend)
  file(GLOB giftool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/giftool/*.cpp)
  add_executable(giftool ${giftool_sources})
  target_link_libraries(giftool PRIVATE view gif platform_backend)
endif()
