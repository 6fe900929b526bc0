# Writes a copy of a window definition whose banner stream starts "GIF77a", a version the GIF
# reader rejects:
#   cmake -DINPUT=<main.def> -DOUTPUT=<damaged.def> -P damage_banner.cmake
file(READ "${INPUT}" definition)
# "GIF89a" is 47 49 46 38 39 61 in the definition's hex digits.
string(FIND "${definition}" "474946383961" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${INPUT}: no GIF89a stream to damage")
endif()
string(SUBSTRING "${definition}" 0 ${at} head)
math(EXPR rest "${at} + 12")
string(SUBSTRING "${definition}" ${rest} -1 tail)
file(WRITE "${OUTPUT}" "${head}474946373761${tail}")
