qv_bench(passthrough_bench ${CMAKE_CURRENT_LIST_DIR}/passthrough_bench.cpp qv_video qv_storage qv_vision)
target_compile_definitions(passthrough_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
