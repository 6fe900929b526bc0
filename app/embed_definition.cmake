# Turns a window definition text file into a C++ source that defines Form1Definition().
# Run as: cmake -DINPUT=<definition> -DOUTPUT=<source.cpp> -P embed_definition.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "empty window definition: ${INPUT}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the array into lines of 16 bytes so that compilers and editors stay comfortable (CMake's
# regular expressions have no counted repetition).
string(REPEAT "'[^']*'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace {\nconstexpr char kDefinition[] = {\n${bytes}};\n}  // namespace\n\n"
  "std::string_view Form1Definition() { return {kDefinition, sizeof kDefinition}; }\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
