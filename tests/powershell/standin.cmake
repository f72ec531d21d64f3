# The stand-in powershell.exe of the tests, and the definitions that tell a
# test executable where it and the fixtures lie (as Windows paths under Wine).
include_guard(GLOBAL)
add_executable(quorvel_powershell_standin ${CMAKE_CURRENT_LIST_DIR}/powershell.cpp)
target_link_libraries(quorvel_powershell_standin PRIVATE quorvel_common)
set_target_properties(quorvel_powershell_standin PROPERTIES
  OUTPUT_NAME powershell
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/powershell)
if(WIN32)
  target_link_libraries(quorvel_powershell_standin PRIVATE shell32)
endif()

# Gives `target` the stand-in's path, the report fixtures' folder and the
# source root, and builds the stand-in with it.
# The paths are worked out here, not at the include: the include runs once per
# build (include_guard), possibly in another directory's scope.
function(quorvel_use_powershell_standin target)
  if(WIN32)
    set(QUORVEL_STANDIN_DRIVE "Z:")
  else()
    set(QUORVEL_STANDIN_DRIVE "")
  endif()
  set(QUORVEL_STANDIN_ROOT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../..)
  cmake_path(NORMAL_PATH QUORVEL_STANDIN_ROOT)
  add_dependencies(${target} quorvel_powershell_standin)
  target_compile_definitions(${target} PRIVATE
    "QUORVEL_POWERSHELL_STANDIN=\"${QUORVEL_STANDIN_DRIVE}$<TARGET_FILE:quorvel_powershell_standin>\""
    "QUORVEL_REPORT_FIXTURES=\"${QUORVEL_STANDIN_DRIVE}${QUORVEL_STANDIN_ROOT}tests/fixtures/report\"")
endfunction()
