# Delay-import libraries (MinGW): an image linked with one loads the DLL at
# the first call of one of its functions instead of when the image itself is
# loaded. Made once per build folder from the toolchain's own import library
# (every function it exports) with dlltool.
#
#   quorvel_delay_import(<variable> <dll base name>)
# sets <variable> to the delay-import library for <dll>.dll.
find_program(QUORVEL_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)

function(quorvel_delay_import variable dll)
  set(dir ${CMAKE_BINARY_DIR}/delay_import)
  set(library ${dir}/lib${dll}_delay.a)
  if(NOT EXISTS ${library})
    find_library(_import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    execute_process(COMMAND ${CMAKE_NM} ${_import_${dll}} OUTPUT_VARIABLE symbols
                    COMMAND_ERROR_IS_FATAL ANY)
    # A function has its thunk (T name) beside its import slot (I __imp_name).
    string(REGEX MATCHALL "[^\n]* T [A-Za-z0-9_@?$]+\n" thunks "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    foreach(line ${thunks})
      string(REGEX REPLACE ".* T ([^\n]+)\n" "\\1" name "${line}")
      string(FIND "${symbols}" " I __imp_${name}\n" slot)
      if(NOT slot EQUAL -1)
        string(APPEND def "${name}\n")
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${dir}/${dll}.def "${def}")
    execute_process(COMMAND ${QUORVEL_DLLTOOL} --input-def ${dir}/${dll}.def
                            --dllname ${dll}.dll --output-delaylib ${library}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${variable} ${library} PARENT_SCOPE)
endfunction()
