qv_bench(evidence_bench ${CMAKE_CURRENT_LIST_DIR}/evidence_bench.cpp qv_video qv_attendance qv_database)
target_compile_definitions(evidence_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
