# LZW encoding against giflib's EGifPutLine, and the colour reduction of true-colour photos.
find_package(benchmark REQUIRED)
find_package(GIF REQUIRED)
add_executable(encode_bench ${CMAKE_CURRENT_LIST_DIR}/encode_bench.cpp)
target_link_libraries(encode_bench PRIVATE gif platform_core GIF::GIF benchmark::benchmark)
