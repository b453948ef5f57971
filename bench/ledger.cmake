qv_bench(ledger_bench ${CMAKE_CURRENT_LIST_DIR}/ledger_bench.cpp qv_attendance qv_database)
