qv_bench(directory_bench ${CMAKE_CURRENT_LIST_DIR}/directory_bench.cpp qv_ui)
