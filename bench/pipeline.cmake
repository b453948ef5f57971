# The RTSP camera of the pipeline benchmark is the tests' own local server.
if(NOT TARGET qv_test_support)
  message(STATUS "pipeline_bench needs the test support library (QV_BUILD_TESTS=ON)")
  return()
endif()
qv_bench(pipeline_bench ${CMAKE_CURRENT_LIST_DIR}/pipeline_bench.cpp qv_video qv_test_support)
target_compile_definitions(pipeline_bench PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
