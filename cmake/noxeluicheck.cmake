# uic only warns about a .ui file that names widgets it does not hold (in
# its tab order, say), leaves that part out of the code it writes and exits
# with success, so AUTOUIC lets it pass. Here any word from uic fails the
# build instead.
#
#   noxel_check_ui_files(target file.ui...)
#
# Run with -P, the file checks one .ui file (UIC, UI_FILE, STAMP).
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${UIC} ${UI_FILE} OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "uic does not take ${UI_FILE} cleanly:\n${warnings}")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

set(NOXEL_UI_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(noxel_check_ui_files target)
  if(NOT TARGET Qt6::uic)
    message(STATUS "uic not found: the .ui files of ${target} go unchecked")
    return()
  endif()
  set(stamps)
  foreach(ui IN LISTS ARGN)
    get_filename_component(name ${ui} NAME_WE)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.ui-checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DUIC=$<TARGET_FILE:Qt6::uic> -DUI_FILE=${CMAKE_CURRENT_SOURCE_DIR}/${ui}
              -DSTAMP=${stamp} -P ${NOXEL_UI_CHECK_SCRIPT}
      DEPENDS ${ui} ${NOXEL_UI_CHECK_SCRIPT}
      COMMENT "Checking ${ui} with uic"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_ui_check DEPENDS ${stamps})
  add_dependencies(${target} ${target}_ui_check)
endfunction()
