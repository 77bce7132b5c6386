include(${CMAKE_CURRENT_LIST_DIR}/KorvoBlobs.cmake)

# Builds the files under assets/ into one rcc binary bundle and links its bytes into target as they
# are (korvo_embed_blob). AssetReader registers the bundle under ":/assets/...".
function(korvo_embed_assets target)
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS
    RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/assets/*)
  list(FILTER asset_files EXCLUDE REGEX "(^|/)\\.|README")
  list(SORT asset_files)

  set(qrc ${CMAKE_BINARY_DIR}/assets/korvo_assets.qrc)
  set(bundle ${CMAKE_BINARY_DIR}/assets/korvo_assets.rcc)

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

  korvo_embed_blob(${target} korvo_assets_rcc ${bundle})
endfunction()
