# Assets are turned into C++ arrays at build time by tools/embed.
# embed_asset(SYMBOL FILE [DEPENDS target...]) adds a generated source that
# defines  extern const unsigned char SYMBOL[];  and  extern const unsigned SYMBOL_size;
# The generated sources land in HOLVANDRIK_EMBEDDED_DIR as SYMBOL.cpp; each
# library lists those of the assets it owns.
set(HOLVANDRIK_EMBEDDED_DIR ${CMAKE_BINARY_DIR}/embedded)
file(MAKE_DIRECTORY ${HOLVANDRIK_EMBEDDED_DIR})
function(embed_asset symbol file)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(out ${HOLVANDRIK_EMBEDDED_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND embed ${symbol} ${file} ${out}
    DEPENDS embed ${file} ${ARG_DEPENDS}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
endfunction()

embed_asset(fontSheet ${CMAKE_SOURCE_DIR}/assets/font.bin)
embed_asset(logoA ${CMAKE_SOURCE_DIR}/assets/logo_a.bin)
embed_asset(logoB ${CMAKE_SOURCE_DIR}/assets/logo_b.bin)
foreach(n 1 2 3)
  embed_asset(storedMesh${n}Vertices ${CMAKE_SOURCE_DIR}/assets/mesh${n}_vertices.bin)
  embed_asset(storedMesh${n}Faces ${CMAKE_SOURCE_DIR}/assets/mesh${n}_faces.bin)
endforeach()
# The song image is made from the module by the converter (tools/s3m2image).
set(song_image ${CMAKE_BINARY_DIR}/embedded/song.image)
add_custom_command(
  OUTPUT ${song_image}
  COMMAND s3m2image ${CMAKE_SOURCE_DIR}/assets/song.s3m ${song_image}
  DEPENDS s3m2image ${CMAKE_SOURCE_DIR}/assets/song.s3m
  COMMENT "Converting the song module into the song image"
  VERBATIM)
embed_asset(songImageData ${song_image})
