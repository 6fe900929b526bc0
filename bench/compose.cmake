# Playing the 64-frame animations through the view's compositing against giflib with a plain
# compositor (inputs: bench/make-inputs.sh).
find_package(benchmark REQUIRED)
find_package(GIF REQUIRED)
add_executable(compose_bench ${CMAKE_CURRENT_LIST_DIR}/compose_bench.cpp)
target_link_libraries(compose_bench PRIVATE view gif headless_backend GIF::GIF benchmark::benchmark)
