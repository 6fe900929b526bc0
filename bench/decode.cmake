# Decoding speed of GIF image data against giflib (inputs: bench/make-inputs.sh). The codec's
# sources are compiled in directly; note that our own library target is also called `gif`, so giflib
# is linked through GIF::GIF.
find_package(benchmark REQUIRED)
find_package(GIF REQUIRED)
add_executable(decode_bench
  ${CMAKE_CURRENT_LIST_DIR}/decode_bench.cpp
  ${PROJECT_SOURCE_DIR}/gif/lzw_decoder.cpp
  ${PROJECT_SOURCE_DIR}/gif/lzw_encoder.cpp
  ${PROJECT_SOURCE_DIR}/gif/dib_rows.cpp)
target_include_directories(decode_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(decode_bench PRIVATE platform_core GIF::GIF benchmark::benchmark)
