# Brand artwork rendered from assets/brand/quorvel-logo.svg at build time:
# ${QUORVEL_BRAND_DIR}/quorvel-logo.png (512 px) and quorvel.ico (16, 24, 32,
# 48, 64, 128 and 256 px, 32 bits per pixel). Target: quorvel_brand.
# Include once; needs librsvg2-bin and ImageMagick (scripts/setup).
include_guard(GLOBAL)

set(QUORVEL_BRAND_DIR ${CMAKE_BINARY_DIR}/brand)
set(QUORVEL_BRAND_SVG ${PROJECT_SOURCE_DIR}/assets/brand/quorvel-logo.svg)
set(QUORVEL_BRAND_PNG ${QUORVEL_BRAND_DIR}/quorvel-logo.png)
set(QUORVEL_BRAND_ICO ${QUORVEL_BRAND_DIR}/quorvel.ico)

find_program(QUORVEL_RSVG rsvg-convert REQUIRED)
# Debian's ImageMagick, not whatever else is called convert on the path.
find_program(QUORVEL_MAGICK NAMES convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(_sizes 16 24 32 48 64 128 256)
set(_pngs)
foreach(_size ${_sizes})
  set(_png ${QUORVEL_BRAND_DIR}/icon-${_size}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_BRAND_DIR}
    COMMAND ${QUORVEL_RSVG} -w ${_size} -h ${_size} -o ${_png} ${QUORVEL_BRAND_SVG}
    DEPENDS ${QUORVEL_BRAND_SVG} VERBATIM)
  list(APPEND _pngs ${_png})
endforeach()

set(_png32)
foreach(_png ${_pngs})
  list(APPEND _png32 PNG32:${_png})
endforeach()
add_custom_command(OUTPUT ${QUORVEL_BRAND_ICO}
  COMMAND ${QUORVEL_MAGICK} ${_png32} ${QUORVEL_BRAND_ICO}
  DEPENDS ${_pngs} VERBATIM)
add_custom_command(OUTPUT ${QUORVEL_BRAND_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVEL_BRAND_DIR}
  COMMAND ${QUORVEL_RSVG} -w 512 -h 512 -o ${QUORVEL_BRAND_PNG} ${QUORVEL_BRAND_SVG}
  DEPENDS ${QUORVEL_BRAND_SVG} VERBATIM)
add_custom_target(quorvel_brand ALL DEPENDS ${QUORVEL_BRAND_PNG} ${QUORVEL_BRAND_ICO})
