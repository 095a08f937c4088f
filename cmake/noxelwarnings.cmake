# One strict warning set for all of our code, held in the interface target
# noxel_warnings; noxel_link_warnings() links it into every target defined
# in the project's folders, so a new program or test gets it without asking.
# Third-party headers come in as system headers (Qt's imported targets) and
# stay quiet.

add_library(noxel_warnings INTERFACE)
set(NOXEL_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
if(MSVC)
  target_compile_options(noxel_warnings INTERFACE /W4 $<$<BOOL:${NOXEL_WARNINGS_AS_ERRORS}>:/WX>)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The last three only mean something in C++; C files (the bench's floor)
  # get the rest.
  target_compile_options(noxel_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wpedantic
    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<BOOL:${NOXEL_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
# Every conversion between bytes and QString names its encoding, so a
# reply, a path or a caption is never decoded or encoded by accident.
# Tests keep plain ASCII literals for their data (a row of expected texts
# reads better without a wrapper on each), so they opt out of the first half
# only: noxel_link_warnings leaves noxel_strict_strings off them.
target_compile_definitions(noxel_warnings INTERFACE QT_NO_CAST_TO_ASCII)
add_library(noxel_strict_strings INTERFACE)
target_compile_definitions(noxel_strict_strings INTERFACE QT_NO_CAST_FROM_ASCII)

# Links noxel_warnings into every compiled target in `dir` and the project's
# folders below it.
function(noxel_link_warnings dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE noxel_warnings noxel_version)
      get_target_property(source_dir ${target} SOURCE_DIR)
      cmake_path(IS_PREFIX NOXEL_TESTS_DIR "${source_dir}" NORMALIZE in_tests)
      if(NOT in_tests)
        target_link_libraries(${target} PRIVATE noxel_strict_strings)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    # Third-party sources built here keep their own warnings.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE ours)
    if(ours)
      noxel_link_warnings(${subdir})
    endif()
  endforeach()
endfunction()
