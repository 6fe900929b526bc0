# Fuzzing the GIF reader and frame decoding: build with the fuzz preset, then e.g.
#   build/fuzz/fuzz/gif_read_fuzz -max_total_time=600 CORPUS_DIR tests/data/pygif-test-suite/test-suite
add_executable(gif_read_fuzz ${CMAKE_CURRENT_LIST_DIR}/gif_read_fuzz.cpp)
target_compile_options(gif_read_fuzz PRIVATE -fsanitize=fuzzer)
target_link_options(gif_read_fuzz PRIVATE -fsanitize=fuzzer)
target_link_libraries(gif_read_fuzz PRIVATE gif)
# Coverage feedback needs the code under test instrumented too, not just the target.
target_compile_options(gif PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(platform_core PRIVATE -fsanitize=fuzzer-no-link)
