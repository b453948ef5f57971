qv_bench(writer_bench ${CMAKE_CURRENT_LIST_DIR}/writer_bench.cpp qv_storage qv_vision opencv_videoio)
