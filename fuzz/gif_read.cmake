# The GIF reader and frame decoding on arbitrary bytes: build with the fuzz preset, then e.g.
#   build/fuzz/fuzz/gif_read_fuzz -max_total_time=600 CORPUS_DIR fuzz/corpus tests/data/lzw-cases
bonus_fuzz_target(gif_read_fuzz ${CMAKE_CURRENT_LIST_DIR}/gif_read_fuzz.cpp gif)
