# Each layer library sees only its own headers and those of the libraries it
# links. A layer's folder is exposed through a directory of its own in the
# build tree (a symbolic link named after the folder), so the include path of
# a lower library never holds the source root and a higher layer's headers
# cannot be reached from below.
function(mv_layer_headers target folder)
  set(root "${CMAKE_BINARY_DIR}/layers/${target}")
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
