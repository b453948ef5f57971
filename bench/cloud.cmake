qv_bench(backup_bench ${CMAKE_CURRENT_LIST_DIR}/backup_bench.cpp qv_cloud qv_test_support)
