# agent/ and platform/ are each one library and one test executable, put
# together from per-module fragments (<module>.cmake) that append to:
#   QUORVEL_SOURCES        library sources
#   QUORVEL_WIN32_SOURCES  library sources only in the Windows build
#   QUORVEL_POSIX_SOURCES  library sources only in the native build
#   QUORVEL_TEST_SOURCES   test sources (the area's one test executable)
#   QUORVEL_LIBS           libraries the library links
#   QUORVEL_TEST_LIBS      extra libraries of the test executable
macro(quorvel_include_fragments)
  set(QUORVEL_SOURCES)
  set(QUORVEL_WIN32_SOURCES)
  set(QUORVEL_POSIX_SOURCES)
  set(QUORVEL_TEST_SOURCES)
  set(QUORVEL_LIBS)
  set(QUORVEL_TEST_LIBS)
  file(GLOB _fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _fragments)
  foreach(_f ${_fragments})
    get_filename_component(_n ${_f} NAME_WE)
    if(NOT QUORVEL_FRAGMENTS OR _n IN_LIST QUORVEL_FRAGMENTS)
      include(${_f})
    endif()
  endforeach()
  if(WIN32)
    list(APPEND QUORVEL_SOURCES ${QUORVEL_WIN32_SOURCES})
  else()
    list(APPEND QUORVEL_SOURCES ${QUORVEL_POSIX_SOURCES})
  endif()
endmacro()
