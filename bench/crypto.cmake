# Cost of the telemetry envelope against the bare primitives (native build).
if(NOT WIN32 AND TARGET quorvel_agent)
  add_executable(crypto_bench ${CMAKE_CURRENT_LIST_DIR}/crypto_envelope.cpp)
  target_link_libraries(crypto_bench PRIVATE quorvel_agent gcrypt)
endif()
