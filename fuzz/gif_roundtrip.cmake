# GIF read -> write -> read round trips on arbitrary bytes: build with the fuzz preset, then e.g.
#   build/fuzz/fuzz/gif_roundtrip_fuzz -max_total_time=600 CORPUS_DIR tests/data/pygif-test-suite/test-suite
add_executable(gif_roundtrip_fuzz ${CMAKE_CURRENT_LIST_DIR}/gif_roundtrip_fuzz.cpp)
target_compile_options(gif_roundtrip_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(gif_roundtrip_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(gif_roundtrip_fuzz PRIVATE gif)
