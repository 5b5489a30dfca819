# Built-in files: views/, translations/, dist/assets/, resources/ and the npm browser libraries are compiled into the
# executable. Each file becomes an .incbin entry of one generated assembly file, indexed by its path.

set(QUORVEX_EMBED_DIR "${CMAKE_BINARY_DIR}/embedded")

# Browser libraries from node_modules, under the names the pages load.
set(QUORVEX_THIRDPARTY
  "alpinejs/dist/cdn.min.js=alpinejs-3.11.1.min.js"
  "bootstrap/dist/css/bootstrap.min.css=bootstrap.min.css"
  "bootstrap/dist/js/bootstrap.bundle.min.js=bootstrap.bundle.min.js"
  "flatpickr/dist/flatpickr.js=flatpickr.js"
  "flatpickr/dist/flatpickr.min.css=flatpickr.min.css"
  "flatpickr/dist/l10n/pl.js=flatpickr-locales/pl.js"
  "fuzzy-search/dist/FuzzySearch.js=FuzzySearch.js"
)

set(_entries "")
set(_deps "")
foreach(root views translations dist/assets resources)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${root}/*")
  foreach(f IN LISTS _files)
    if(f MATCHES "^dist/assets/thirdparty/")
      continue()
    endif()
    list(APPEND _entries "${f}=${CMAKE_SOURCE_DIR}/${f}")
    list(APPEND _deps "${CMAKE_SOURCE_DIR}/${f}")
  endforeach()
endforeach()

set(_copies "")
foreach(pair IN LISTS QUORVEX_THIRDPARTY)
  string(REPLACE "=" ";" _p "${pair}")
  list(GET _p 0 _src)
  list(GET _p 1 _dst)
  set(_from "${CMAKE_SOURCE_DIR}/node_modules/${_src}")
  set(_to "${QUORVEX_EMBED_DIR}/thirdparty/${_dst}")
  if(NOT EXISTS "${_from}")
    message(FATAL_ERROR "Missing ${_from}: run scripts/setup.sh (npm ci) first")
  endif()
  add_custom_command(OUTPUT "${_to}" COMMAND ${CMAKE_COMMAND} -E copy "${_from}" "${_to}" DEPENDS "${_from}" VERBATIM)
  list(APPEND _copies "${_to}")
  list(APPEND _entries "dist/assets/thirdparty/${_dst}=${_to}")
endforeach()

list(SORT _entries)
set(QUORVEX_EMBED_LIST "${QUORVEX_EMBED_DIR}/files.txt")
string(REPLACE ";" "\n" _lines "${_entries}")
file(CONFIGURE OUTPUT "${QUORVEX_EMBED_LIST}" CONTENT "${_lines}\n")

add_custom_command(
  OUTPUT "${QUORVEX_EMBED_DIR}/embedded_files.S" "${QUORVEX_EMBED_DIR}/embedded_index.cpp"
  COMMAND ${CMAKE_COMMAND} -DLIST=${QUORVEX_EMBED_LIST} -DOUT=${QUORVEX_EMBED_DIR} -P "${CMAKE_SOURCE_DIR}/cmake/EmbedGenerate.cmake"
  DEPENDS "${QUORVEX_EMBED_LIST}" "${CMAKE_SOURCE_DIR}/cmake/EmbedGenerate.cmake" ${_copies}
  VERBATIM)

add_library(quorvex_embedded STATIC "${QUORVEX_EMBED_DIR}/embedded_files.S" "${QUORVEX_EMBED_DIR}/embedded_index.cpp")
set_source_files_properties("${QUORVEX_EMBED_DIR}/embedded_files.S" PROPERTIES OBJECT_DEPENDS "${_deps};${_copies}")
