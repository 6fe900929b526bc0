# Frame bitmaps from compressed data (TGIFFrame::FrameBitmap) against giflib's decode to indices,
# and reading without decoding. giflib is linked here only (our own library target is `gif`).
find_package(benchmark REQUIRED)
find_package(GIF REQUIRED)
add_executable(frame_bitmap_bench ${CMAKE_CURRENT_LIST_DIR}/frame_bitmap_bench.cpp)
target_link_libraries(frame_bitmap_bench PRIVATE gif GIF::GIF benchmark::benchmark)
