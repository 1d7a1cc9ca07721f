# Dependencies of the Windows cross build. Header-only libraries come from Debian's packages through a private
# include directory that holds only them; zlib is Debian's MinGW build; GoogleTest is compiled from its source.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(library boost nlohmann fmt)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK /usr/include/${library} ${host_headers}/${library} SYMBOLIC)
endforeach()

# Windows 10 APIs; no auto-linking, no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# The same sources give the same program: no link time in its header.
add_link_options(-Wl,--no-insert-timestamp)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${host_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${host_headers})
target_compile_definitions(Boost::headers INTERFACE BOOST_ALL_NO_LIB)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The picture codecs: Debian's sources built for MinGW by scripts/mingw-codecs.sh, found like the host's.
set(MARROWLUME_MINGW_CODECS "" CACHE PATH "The prefix of the codec libraries that scripts/mingw-codecs.sh built")
if(NOT EXISTS "${MARROWLUME_MINGW_CODECS}/.complete")
  message(FATAL_ERROR "no MinGW codec libraries at '${MARROWLUME_MINGW_CODECS}': build with scripts/windows.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${MARROWLUME_MINGW_CODECS})
# Another build of them (new versions) is searched afresh.
if(NOT MARROWLUME_MINGW_CODECS STREQUAL "${MARROWLUME_CODECS_SEARCHED}")
  foreach(found PNG_LIBRARY_RELEASE PNG_LIBRARY_DEBUG PNG_PNG_INCLUDE_DIR JPEG_LIBRARY_RELEASE JPEG_LIBRARY_DEBUG
                JPEG_INCLUDE_DIR GIF_LIBRARY GIF_INCLUDE_DIR WEBP_LIBRARY WEBP_INCLUDE_DIR)
    unset(${found} CACHE)
  endforeach()
  set(MARROWLUME_CODECS_SEARCHED "${MARROWLUME_MINGW_CODECS}" CACHE INTERNAL "")
endif()
find_package(Threads REQUIRED)

if(MARROWLUME_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(GTest_FOUND TRUE)
endif()

# The catalogue generator runs at build time, so it is the host's: the release build's, built first.
set(MARROWLUME_HOST_GENERATE_BUILTINS "${PROJECT_SOURCE_DIR}/build/release/src/game/generate_builtins"
    CACHE FILEPATH "The host build's generate_builtins, which embeds the catalogue")
