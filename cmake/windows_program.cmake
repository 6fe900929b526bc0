# windows_program_resources(<target> <description>): gives a Windows program its resources
# (cmake/windows/program.rc.in): the icon drawn from the banner (app/program.ico, made by
# scripts/make_icon.py), the application manifest (cmake/windows/program.manifest.in: density
# awareness, the UTF-8 code page, the Windows versions it supports) and its version, the
# project's one version. mingw-w64's windres compiles them into the .exe.
function(windows_program_resources target description)
  get_target_property(PROGRAM_NAME ${target} OUTPUT_NAME)
  if(NOT PROGRAM_NAME)
    set(PROGRAM_NAME ${target})
  endif()
  set(PROGRAM_DESCRIPTION ${description})
  # Windows' versions have four numbers; parts the project's version leaves out are 0.
  set(parts)
  foreach(part MAJOR MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      list(APPEND parts 0)
    else()
      list(APPEND parts ${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  list(JOIN parts "," PROGRAM_VERSION_COMMAS)
  list(JOIN parts "." PROGRAM_VERSION_QUAD)
  set(PROGRAM_ICON ${PROJECT_SOURCE_DIR}/app/program.ico)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(PROGRAM_MANIFEST ${dir}/${PROGRAM_NAME}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${PROGRAM_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${dir}/${PROGRAM_NAME}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${PROGRAM_NAME}.rc)
  # windres reads these while it compiles the .rc: a change to either rebuilds it.
  set_property(SOURCE ${dir}/${PROGRAM_NAME}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${PROGRAM_ICON} ${PROGRAM_MANIFEST})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
