# Builds the files under assets/ into one rcc binary bundle and links its bytes into target as they
# are: an assembler .incbin puts the bundle in read-only data, so no generated C++ source of several
# times the assets' size is compiled. AssetReader registers the bundle under ":/assets/...".
function(korvo_embed_assets target)
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS
    RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/assets/*)
  list(FILTER asset_files EXCLUDE REGEX "(^|/)\\.|README")
  list(SORT asset_files)

  set(qrc ${CMAKE_BINARY_DIR}/assets/korvo_assets.qrc)
  set(bundle ${CMAKE_BINARY_DIR}/assets/korvo_assets.rcc)
  set(blob_source ${CMAKE_BINARY_DIR}/assets/korvo_assets_blob.cpp)

  set(entries "")
  set(inputs "")
  foreach(file IN LISTS asset_files)
    string(APPEND entries "    <file alias=\"${file}\">${CMAKE_SOURCE_DIR}/${file}</file>\n")
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/${file})
  endforeach()
  # Rewritten only when the list changes, so a reconfigure does not rebuild the bundle.
  file(CONFIGURE OUTPUT ${qrc}
    CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n" @ONLY)

  # zstd at level 9: within 2 % of rcc's default level in size, at a twentieth of its time (about
  # ten seconds of a clean build).
  add_custom_command(OUTPUT ${bundle}
    COMMAND Qt6::rcc --binary --compress-algo zstd --compress 9 --output ${bundle} ${qrc}
    DEPENDS ${qrc} ${inputs} Qt6::rcc
    COMMENT "Bundling the assets"
    VERBATIM)

  set(KORVO_ASSETS_BUNDLE ${bundle})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/assets_blob.cpp.in ${blob_source} @ONLY)
  # The compiler does not see the bundle as an input: the object depends on it explicitly, and
  # it is built without the compiler cache, which would not notice a changed bundle.
  set_source_files_properties(${blob_source} PROPERTIES OBJECT_DEPENDS ${bundle})
  add_library(korvo_assets_blob OBJECT ${blob_source} ${bundle})
  set_target_properties(korvo_assets_blob PROPERTIES
    CXX_COMPILER_LAUNCHER "" AUTOMOC OFF UNITY_BUILD OFF POSITION_INDEPENDENT_CODE ON)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:korvo_assets_blob>)
endfunction()
