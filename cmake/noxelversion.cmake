# The project's version as a generated header, noxelversion.h, on the
# include path of the interface target noxel_version: a source that names the
# version includes it, and nothing else is rebuilt when the version changes.
function(noxel_version_header version)
  set(NOXEL_VERSION_TEXT ${version})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/noxelversion.h.in
                 ${CMAKE_BINARY_DIR}/generated/noxelversion.h @ONLY)
  add_library(noxel_version INTERFACE)
  target_include_directories(noxel_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
endfunction()
