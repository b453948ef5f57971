qv_bench(analytics_bench ${CMAKE_CURRENT_LIST_DIR}/analytics_bench.cpp qv_ui Qt6::Widgets)
