qv_bench(footage_bench ${CMAKE_CURRENT_LIST_DIR}/footage_bench.cpp qv_storage)
