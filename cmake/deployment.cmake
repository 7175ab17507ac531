# Generates one source file per deployment variant that holds the deployment
# settings and the brotli-compressed asset table. The production and the test
# executable link different variants; every other library is shared.

# mv_add_deployment(<target> ORIGIN <url> ENDPOINT <url> PUBKEY <text>
#                   CRASH_ENDPOINT <url or empty> [EXTRA_ASSET_DIR <dir>])
function(mv_add_deployment target)
  cmake_parse_arguments(ARG "" "ORIGIN;ENDPOINT;PUBKEY;CRASH_ENDPOINT;EXTRA_ASSET_DIR" "" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${target}")
  file(MAKE_DIRECTORY "${out}/assets")

  # The forwarding page names the origin without its trailing slash.
  string(REGEX REPLACE "/$" "" MOURNVALE_ORIGIN_NO_SLASH "${ARG_ORIGIN}")
  configure_file("${CMAKE_SOURCE_DIR}/assets/index.html.in" "${out}/assets/index.html" @ONLY NEWLINE_STYLE UNIX)

  set(keys "/index.html")
  set(files "${out}/assets/index.html")
  if(ARG_EXTRA_ASSET_DIR)
    file(GLOB_RECURSE extra RELATIVE "${ARG_EXTRA_ASSET_DIR}" CONFIGURE_DEPENDS "${ARG_EXTRA_ASSET_DIR}/*")
    list(SORT extra)
    foreach(rel IN LISTS extra)
      list(APPEND keys "/${rel}")
      list(APPEND files "${ARG_EXTRA_ASSET_DIR}/${rel}")
    endforeach()
  endif()

  set(compressed "")
  set(index 0)
  foreach(src IN LISTS files)
    set(br "${out}/assets/${index}.br")
    add_custom_command(OUTPUT "${br}"
      COMMAND "${BROTLI_PROGRAM}" --quality=11 --force --output=${br} ${src}
      DEPENDS "${src}" VERBATIM)
    list(APPEND compressed "${br}")
    math(EXPR index "${index} + 1")
  endforeach()

  set(settings_file "${out}/settings.txt")
  file(GENERATE OUTPUT "${settings_file}" CONTENT "${ARG_ORIGIN}\n${ARG_ENDPOINT}\n${ARG_PUBKEY}\n-${ARG_CRASH_ENDPOINT}\n")
  string(REPLACE ";" "|" keys_arg "${keys}")
  string(REPLACE ";" "|" compressed_arg "${compressed}")
  add_custom_command(OUTPUT "${out}/deployment.cpp"
    COMMAND ${CMAKE_COMMAND}
      "-DSETTINGS=${settings_file}" "-DKEYS=${keys_arg}" "-DFILES=${compressed_arg}"
      "-DOUTPUT=${out}/deployment.cpp"
      -P "${CMAKE_SOURCE_DIR}/cmake/embed_deployment.cmake"
    DEPENDS ${compressed} "${settings_file}" "${CMAKE_SOURCE_DIR}/cmake/embed_deployment.cmake"
    VERBATIM)
  add_library(${target} STATIC "${out}/deployment.cpp")
  target_include_directories(${target} PRIVATE "${CMAKE_BINARY_DIR}/layers/mv_core")
endfunction()

# Selects the deployment variant an executable links. The shared libraries
# name it through the MV_DEPLOYMENT property of the executable being linked,
# so it lands after them on the link line.
function(mv_use_deployment target variant)
  set_target_properties(${target} PROPERTIES MV_DEPLOYMENT ${variant})
endfunction()
