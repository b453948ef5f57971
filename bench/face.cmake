qv_bench(face_bench ${CMAKE_CURRENT_LIST_DIR}/face_bench.cpp qv_vision)
target_compile_definitions(face_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
