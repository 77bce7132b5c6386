# Links the bytes of file into target as they are, under the hidden symbols <symbol> and
# <symbol>_end: an assembler .incbin puts them in read-only data, so no generated C++ source of
# several times the file's size is compiled, and only the pages that are read are ever mapped.
function(korvo_embed_blob target symbol file)
  set(KORVO_BLOB_SYMBOL ${symbol})
  set(KORVO_BLOB_FILE ${file})
  set(blob_source ${CMAKE_BINARY_DIR}/blobs/${symbol}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/blob.cpp.in ${blob_source} @ONLY)
  # The compiler does not see the file as an input: the object depends on it explicitly, and it is
  # built without the compiler cache, which would not notice a changed file.
  set_source_files_properties(${blob_source} PROPERTIES OBJECT_DEPENDS ${file})
  add_library(${symbol}_blob OBJECT ${blob_source} ${file})
  set_target_properties(${symbol}_blob PROPERTIES
    CXX_COMPILER_LAUNCHER "" AUTOMOC OFF UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${symbol}_blob>)
endfunction()
