# Copies a built image into an install tree stripped, with a link to its debug
# information, which stays in the build folder beside the built image
# (IN.debug) for crash analysis and never goes into the tree.
#   cmake -DIN=<built image> -DOUT=<shipped copy> -DOBJCOPY=<objcopy> -P ship_image.cmake
# Trees built in parallel may ship the same image: every file is written
# under a name of its own and renamed into place.
string(RANDOM LENGTH 8 unique)
set(debug ${IN}.debug)
if(NOT EXISTS ${debug} OR ${IN} IS_NEWER_THAN ${debug})
  execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${IN} ${debug}.${unique}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${debug}.${unique} ${debug})
endif()
if(NOT EXISTS ${OUT} OR ${IN} IS_NEWER_THAN ${OUT} OR ${debug} IS_NEWER_THAN ${OUT})
  execute_process(COMMAND ${OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${IN}
                          ${OUT}.${unique}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${OUT}.${unique} ${OUT})
endif()
