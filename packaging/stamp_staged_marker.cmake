# CPack runs this on the staged tree of every package, before the package is
# built. It writes the package kind into the bundle marker of the staged
# executable, so the client installed from an .rpm updates itself with rpm
# and the one from a .deb with dpkg. The build's own executable keeps its
# marker; only the staged copy is rewritten.

if(CPACK_GENERATOR STREQUAL "RPM")
  set(_mv_code RPM)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(_mv_code DEB)
else()
  message(FATAL_ERROR "No bundle kind is defined for the CPack generator '${CPACK_GENERATOR}'")
endif()

set(_mv_exe "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/${CPACK_MV_EXECUTABLE}")
if(NOT EXISTS "${_mv_exe}")
  message(FATAL_ERROR "The staged executable ${_mv_exe} is missing")
endif()
execute_process(COMMAND "${CPACK_MV_STAMP_TOOL}" "${_mv_exe}" "${_mv_code}"
  RESULT_VARIABLE _mv_result ERROR_VARIABLE _mv_error)
if(NOT _mv_result EQUAL 0)
  message(FATAL_ERROR "Cannot set the bundle marker of ${_mv_exe} to ${_mv_code}: ${_mv_error}")
endif()
message(STATUS "Bundle marker of ${_mv_exe} set to ${_mv_code}")
