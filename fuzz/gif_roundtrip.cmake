# GIF read -> write -> read round trips on arbitrary bytes: build with the fuzz preset, then e.g.
#   build/fuzz/fuzz/gif_roundtrip_fuzz -max_total_time=600 CORPUS_DIR fuzz/corpus
bonus_fuzz_target(gif_roundtrip_fuzz ${CMAKE_CURRENT_LIST_DIR}/gif_roundtrip_fuzz.cpp gif)
