qv_bench(scale_bench ${CMAKE_CURRENT_LIST_DIR}/scale_bench.cpp qv_video)
target_compile_definitions(scale_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
