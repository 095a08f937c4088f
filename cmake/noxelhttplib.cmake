# cpp-httplib as the interface target noxel_httplib, and its version in
# HTTPLIB_VERSION.
#
# On Linux it is Debian's libcpp-httplib-dev, found through pkg-config. That
# package ships the library split into a header of declarations and a
# compiled Linux library, which a MinGW-w64 build cannot use; there the
# whole header-only httplib.h of Debian 12 is taken from Debian's source
# package instead: its upstream tarball and Debian's patches, fetched once
# into the build folder from the Debian archive the build machine's apt
# already uses (scripts/apt-mirror.sh reads it). apt-get fetches the current
# revision and checks it against the archive's signed index; without apt
# (a build machine that is not Debian) the revision named below is
# downloaded and checked against the hashes of its .dsc. Built as Debian
# builds it (poll rather than select), without TLS, zlib or brotli.

set(NOXEL_DEBIAN_MIRROR "" CACHE STRING
  "The Debian mirror a Windows build takes cpp-httplib's sources from (default: the one apt uses)")
if(WIN32 AND NOT NOXEL_DEBIAN_MIRROR)
  execute_process(COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/apt-mirror.sh main
    OUTPUT_VARIABLE apt_mirror OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE apt_problem
    RESULT_VARIABLE apt_failed)
  if(apt_failed)
    string(STRIP "${apt_problem}" apt_problem)
    message(FATAL_ERROR "No Debian mirror for cpp-httplib's sources: ${apt_problem}. Name one with "
      "-DNOXEL_DEBIAN_MIRROR=URL.")
  endif()
  set(NOXEL_DEBIAN_MIRROR ${apt_mirror})
endif()

set(noxel_httplib_pool "${NOXEL_DEBIAN_MIRROR}/pool/main/c/cpp-httplib")
# Where apt-get is missing: from cpp-httplib_0.11.4+ds-1+deb12u1.dsc, Debian
# 12's release in December 2026; the pool drops it once a newer revision
# comes.
set(noxel_httplib_debian_version 0.11.4+ds-1+deb12u1)
set(noxel_httplib_orig cpp-httplib_0.11.4+ds.orig.tar.xz)
set(noxel_httplib_orig_sha256 8b1a5df569003b6a4f24c68489bbda5c64aec94697bdc9ebba5d79408b2ae7eb)
set(noxel_httplib_debian cpp-httplib_0.11.4+ds-1+deb12u1.debian.tar.xz)
set(noxel_httplib_debian_sha256 a0adf8a38610806f6d94ba69839438635e5e6580775e28ff31d6a081e34f1484)

# Downloads `name` from Debian's pool into `folder`, unless it is there with
# the right hash already.
function(noxel_debian_download folder name sha256)
  set(file ${folder}/${name})
  if(EXISTS ${file})
    file(SHA256 ${file} have)
    if(have STREQUAL sha256)
      return()
    endif()
  endif()
  message(STATUS "Downloading ${noxel_httplib_pool}/${name}")
  file(DOWNLOAD ${noxel_httplib_pool}/${name} ${file} STATUS status)
  list(GET status 0 code)
  list(GET status 1 reason)
  file(SHA256 ${file} have)
  if(code EQUAL 0 AND NOT have STREQUAL sha256)
    set(reason "its SHA-256 is ${have}, not ${sha256}")
  endif()
  if(NOT code EQUAL 0 OR NOT have STREQUAL sha256)
    file(REMOVE ${file})
    message(FATAL_ERROR "Could not download ${name} from ${noxel_httplib_pool}: ${reason}. The "
      "Windows build takes cpp-httplib's header from Debian's source package; with no way to the "
      "Debian mirror, name another with -DNOXEL_DEBIAN_MIRROR=URL, or put the file into ${folder}.")
  endif()
endfunction()

# Debian 12's current source package of cpp-httplib through apt, with lists
# of its own in `folder`/apt (no root needed, the system's lists untouched):
# apt checks the files against the archive's signed index, so a newer
# Debian revision is taken as it comes. Sets `orig` and `debian` to the two
# tarballs, or leaves them empty where apt is missing or fails.
function(noxel_debian_apt_source folder orig debian)
  set(${orig} "" PARENT_SCOPE)
  set(${debian} "" PARENT_SCOPE)
  find_program(NOXEL_APT_GET apt-get)
  if(NOT NOXEL_APT_GET)
    return()
  endif()
  set(apt ${folder}/apt)
  file(REMOVE_RECURSE ${apt})
  file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial ${apt}/source)
  file(WRITE ${apt}/sources.list
    "deb-src ${NOXEL_DEBIAN_MIRROR} bookworm main\ndeb-src ${NOXEL_DEBIAN_MIRROR} bookworm-updates main\n")
  set(options -o Dir::Etc::SourceList=${apt}/sources.list -o Dir::Etc::SourceParts=${apt}/none
    -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache -o Debug::NoLocking=1)
  message(STATUS "Fetching Debian 12's source of cpp-httplib with apt-get from the mirror apt uses")
  execute_process(COMMAND ${NOXEL_APT_GET} ${options} -qq update
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE problem)
  if(NOT failed)
    execute_process(COMMAND ${NOXEL_APT_GET} ${options} -qq source --download-only cpp-httplib
      WORKING_DIRECTORY ${apt}/source RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE problem)
  endif()
  file(GLOB orig_file ${apt}/source/cpp-httplib_*.orig.tar.*)
  file(GLOB debian_file ${apt}/source/cpp-httplib_*.debian.tar.*)
  if(failed OR NOT orig_file OR NOT debian_file)
    string(STRIP "${problem}" problem)
    message(STATUS "apt-get could not fetch it; taking the release this file names. ${problem}")
    return()
  endif()
  set(${orig} ${orig_file} PARENT_SCOPE)
  set(${debian} ${debian_file} PARENT_SCOPE)
endfunction()

# The patched httplib.h in `folder`/include, made once.
function(noxel_debian_httplib_header folder)
  set(header ${folder}/include/httplib.h)
  if(EXISTS ${header})
    return()
  endif()
  noxel_debian_apt_source(${folder} orig debian)
  if(NOT orig)
    noxel_debian_download(${folder} ${noxel_httplib_orig} ${noxel_httplib_orig_sha256})
    noxel_debian_download(${folder} ${noxel_httplib_debian} ${noxel_httplib_debian_sha256})
    set(orig ${folder}/${noxel_httplib_orig})
    set(debian ${folder}/${noxel_httplib_debian})
  endif()
  set(tree ${folder}/source)
  file(REMOVE_RECURSE ${tree})
  file(ARCHIVE_EXTRACT INPUT ${orig} DESTINATION ${tree})
  file(ARCHIVE_EXTRACT INPUT ${debian} DESTINATION ${tree} PATTERNS debian/patches/*)
  file(GLOB upstream LIST_DIRECTORIES true ${tree}/*/httplib.h)
  cmake_path(GET upstream PARENT_PATH upstream)
  find_program(NOXEL_PATCH patch REQUIRED)
  file(STRINGS ${tree}/debian/patches/series patches REGEX "^[^#]")
  foreach(patch IN LISTS patches)
    execute_process(COMMAND ${NOXEL_PATCH} -p1 --batch --quiet -i ${tree}/debian/patches/${patch}
      WORKING_DIRECTORY ${upstream} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Debian's patch ${patch} does not apply to cpp-httplib in ${upstream}")
    endif()
  endforeach()
  file(COPY ${upstream}/httplib.h DESTINATION ${folder}/include)
endfunction()

add_library(noxel_httplib INTERFACE)
if(WIN32)
  set(noxel_httplib_folder ${CMAKE_BINARY_DIR}/_deps/cpp-httplib-debian)
  noxel_debian_httplib_header(${noxel_httplib_folder})
  file(STRINGS ${noxel_httplib_folder}/include/httplib.h version_line REGEX "^#define CPPHTTPLIB_VERSION ")
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" HTTPLIB_VERSION "${version_line}")
  # A system folder, so that the library's own warnings stay its own.
  target_include_directories(noxel_httplib SYSTEM INTERFACE ${noxel_httplib_folder}/include)
  target_compile_definitions(noxel_httplib INTERFACE CPPHTTPLIB_USE_POLL)
  target_link_libraries(noxel_httplib INTERFACE ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  target_link_libraries(noxel_httplib INTERFACE PkgConfig::HTTPLIB)
endif()

# guardedserver.cpp reaches below the library's public API (its head lists
# how); those internals differ between releases, so only the tested series
# is taken unless asked otherwise.
option(NOXEL_UNTESTED_HTTPLIB "Build the server against a cpp-httplib other than 0.11.x" OFF)
if(HTTPLIB_VERSION VERSION_LESS 0.11 OR NOT HTTPLIB_VERSION VERSION_LESS 0.12)
  set(httplib_problem
    "cpp-httplib ${HTTPLIB_VERSION} found, but src/server/guardedserver.cpp relies on internals of "
    "cpp-httplib 0.11.x (tested with 0.11.4, Debian 12's libcpp-httplib-dev). Install 0.11.x, or port "
    "that one file and configure with -DNOXEL_UNTESTED_HTTPLIB=ON.")
  if(NOXEL_UNTESTED_HTTPLIB)
    message(WARNING ${httplib_problem})
    target_compile_definitions(noxel_httplib INTERFACE NOXEL_UNTESTED_HTTPLIB)
  else()
    message(FATAL_ERROR ${httplib_problem})
  endif()
endif()
