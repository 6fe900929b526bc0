# The program bench/callgrind.sh counts instructions in: decoding every frame's bitmap, or the
# view's first pass over a file, repeated inside one function.
add_executable(instruction_probe ${CMAKE_CURRENT_LIST_DIR}/instruction_probe.cpp)
target_link_libraries(instruction_probe PRIVATE view gif headless_backend)
