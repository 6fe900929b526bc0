# Reading arbitrary bytes and composing every frame with the animated view, as it plays a
# picture: build with the fuzz preset, then e.g.
#   build/fuzz/fuzz/gif_compose_fuzz -max_total_time=600 CORPUS_DIR fuzz/corpus
bonus_fuzz_target(gif_compose_fuzz ${CMAKE_CURRENT_LIST_DIR}/gif_compose_fuzz.cpp view gif
                  headless_backend)
