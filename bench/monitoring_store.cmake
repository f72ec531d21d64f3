# Saving and reading a large monitoring state against a plain file replace.
add_executable(bench_monitoring_store ${CMAKE_CURRENT_LIST_DIR}/monitoring_store_bench.cpp)
target_link_libraries(bench_monitoring_store PRIVATE quorvel_agent)
