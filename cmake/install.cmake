# What `cmake --install` puts under a prefix, in three components:
#   gif       the GIF picture (bonus::gif) with the toolkit layers it stands on (bonus::platform_os,
#             _core, _gfx, _exchange: no widget) and the LZW codec it is built from
#             (bonus::gif_lzw): static libraries, their public headers under include/bonus, the
#             CMake package BonusGIF and the pkg-config module bonus-gif;
#   view      the animated GIF view (bonus::view) with the toolkit's user-interface layer
#             (bonus::platform_ui), their headers and the pkg-config module bonus-gif-view;
#   offer, gifkit  the programs (and gifkit's manual page and Qt backend module).
# Only the headers a library's interface needs are installed: the LZW units, the bitmap rows,
# the writer's steps and the window-system backends stay private to the build.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BONUS_INCLUDE_SUBDIR bonus)
set(BONUS_CMAKE_PACKAGE BonusGIF)
set(BONUS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${BONUS_CMAKE_PACKAGE})

# Headers by component, relative to the source tree (installed at the same relative paths, so
# the includes read the same in the build and in the installed tree).
set(BONUS_GIF_HEADERS
  gif/frame_optimizer.h
  gif/gif_format.h
  gif/gifimage.h
  gif/palette_quantizer.h
  gif/string_list.h
  platform/gfx/bitmap_file.h
  platform/core/classes.h
  platform/core/dispatch.h
  platform/core/error.h
  platform/gfx/graphics.h
  platform/gfx/pixel_blocks.h
  platform/gfx/pixel_ops.h
  platform/core/progress.h
  platform/core/stream.h
  platform/core/thread_pool.h
  platform/core/types.h)
set(BONUS_VIEW_HEADERS
  view/gif_optimizer.h
  view/gifview.h
  view/imagecontrol.h
  platform/ui/backend.h
  platform/ui/controls.h
  platform/core/threadtimer.h)
set(BONUS_GIF_HEADERS ${BONUS_GIF_HEADERS} CACHE INTERNAL "")
set(BONUS_VIEW_HEADERS ${BONUS_VIEW_HEADERS} CACHE INTERNAL "")

foreach(component gif view)
  string(TOUPPER ${component} upper)
  foreach(header IN LISTS BONUS_${upper}_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${BONUS_INCLUDE_SUBDIR}/${folder}
            COMPONENT ${component})
  endforeach()
endforeach()

# Exported names: bonus::gif, bonus::platform_core, ... (the build's own alias names).
set(BONUS_GIF_TARGETS bonus_gif bonus_gif_lzw bonus_platform_os bonus_platform_core
                      bonus_platform_gfx bonus_platform_exchange)
set(BONUS_VIEW_TARGETS bonus_view bonus_platform_ui)
foreach(target IN LISTS BONUS_GIF_TARGETS BONUS_VIEW_TARGETS)
  string(REGEX REPLACE "^bonus_" "" name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
endforeach()

install(TARGETS ${BONUS_GIF_TARGETS}
        EXPORT BonusGIFTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gif
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${BONUS_INCLUDE_SUBDIR})
install(EXPORT BonusGIFTargets NAMESPACE bonus:: DESTINATION ${BONUS_CMAKE_DIR} COMPONENT gif)
install(TARGETS ${BONUS_VIEW_TARGETS}
        EXPORT BonusGIFViewTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT view
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${BONUS_INCLUDE_SUBDIR})
install(EXPORT BonusGIFViewTargets NAMESPACE bonus:: DESTINATION ${BONUS_CMAKE_DIR} COMPONENT view)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/BonusGIFConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/BonusGIFConfig.cmake
                              INSTALL_DESTINATION ${BONUS_CMAKE_DIR})
# Static libraries built with one compiler's C++ library: same major version only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/BonusGIFConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/BonusGIFConfig.cmake
              ${PROJECT_BINARY_DIR}/package/BonusGIFConfigVersion.cmake
        DESTINATION ${BONUS_CMAKE_DIR} COMPONENT gif)

# pkg-config modules. The paths are relative to the module's own place (${pcfiledir}), so the
# installed tree can be moved or unpacked anywhere.
file(RELATIVE_PATH BONUS_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" BONUS_PC_TO_PREFIX "${BONUS_PC_TO_PREFIX}")
foreach(module bonus-gif bonus-gif-view)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/${module}.pc.in
                 ${PROJECT_BINARY_DIR}/package/${module}.pc @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/package/bonus-gif.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT gif)
install(FILES ${PROJECT_BINARY_DIR}/package/bonus-gif-view.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT view)

# The programs, where the build has a window system for them.
if(TARGET bonus-offer)
  install(TARGETS bonus-offer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT offer)
endif()
if(TARGET gifkit)
  install(TARGETS gifkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gifkit)
  # Its Qt backend, loaded when a command needs the display, the clipboard or Qt's image
  # readers, from this place relative to the program (platform/qt/qt_module.h).
  if(TARGET bonus_platform_qt_module)
    install(TARGETS bonus_platform_qt_module LIBRARY DESTINATION ${BONUS_QT_MODULE_DIR}
            COMPONENT gifkit)
  endif()
  if(DEFINED GIFKIT_MANUAL_GZ)
    install(FILES ${GIFKIT_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gifkit)
  endif()
endif()
