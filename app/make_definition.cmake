# Writes the offer window's definition text with its banner picture filled in:
#   cmake -DTEMPLATE=<main.def.in> -DBANNER=<banner.gif> -DOUTPUT=<main.def> -P make_definition.cmake
# The template's one @BANNER_DATA@ becomes the picture's Data value as window definitions store
# binary values: the file's length as 4 little-endian bytes, then the file, in lines of 64
# upper-case hex digits. The banner's bytes thus live only in the GIF file, and the definition
# stays a text file that can be read in the build tree.
file(READ "${TEMPLATE}" template)
string(REGEX MATCHALL "@BANNER_DATA@" placeholders "${template}")
list(LENGTH placeholders placeholder_count)
if(NOT placeholder_count EQUAL 1)
  message(FATAL_ERROR "${TEMPLATE}: expected @BANNER_DATA@ once, found it ${placeholder_count} times")
endif()

file(READ "${BANNER}" picture HEX)
string(LENGTH "${picture}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0 OR size GREATER 4294967295)
  message(FATAL_ERROR "${BANNER}: ${size} bytes cannot be a banner picture")
endif()

# The length as 8 hex digits, least significant byte first.
math(EXPR size_hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${size_hex}" 2 -1 size_hex)
string(LENGTH "${size_hex}" size_digits)
math(EXPR padding "8 - ${size_digits}")
string(REPEAT "0" ${padding} zeros)
set(size_hex "${zeros}${size_hex}")
set(length "")
foreach(at 6 4 2 0)
  string(SUBSTRING "${size_hex}" ${at} 2 byte)
  string(APPEND length "${byte}")
endforeach()

string(TOUPPER "${length}${picture}" data)
# CMake's regular expressions have no counted repetition: 64 dots make one line.
string(REPEAT "." 64 line)
string(REGEX REPLACE "(${line})" "\\1\n        " BANNER_DATA "${data}")
string(REGEX REPLACE "\n        $" "" BANNER_DATA "${BANNER_DATA}")

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
