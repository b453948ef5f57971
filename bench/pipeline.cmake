qv_bench(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp qv_video)
target_compile_definitions(pipeline_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
