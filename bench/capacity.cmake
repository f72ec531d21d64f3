# Cost of one elevated-process snapshot (the agent asks every 2 seconds):
# against a fake machine natively and under Wine, and against the real
# process list under Wine.
if(TARGET quorvel_capacity_core)
  add_executable(bench_capacity_snapshot ${CMAKE_CURRENT_LIST_DIR}/capacity_snapshot_bench.cpp)
  target_link_libraries(bench_capacity_snapshot PRIVATE quorvel_capacity_core)
endif()
