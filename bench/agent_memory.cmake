# The idle agent's memory against a floor program with the agent's system
# DLLs and one HTTPS request (run by bench/agent_memory.py under Wine).
if(WIN32)
  add_executable(bench_agent_memory_floor ${CMAKE_CURRENT_LIST_DIR}/agent_memory_floor.cpp)
  target_link_options(bench_agent_memory_floor PRIVATE -municode)
  target_link_libraries(bench_agent_memory_floor PRIVATE winhttp user32)
endif()
