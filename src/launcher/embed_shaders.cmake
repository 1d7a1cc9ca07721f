# Writes OUTPUT, a C++ source that embeds GLSL files.
# Lists are given with "|" between their entries.
#   TEXT mode:  TEXT_FILES is a list of name=path; each becomes `std::string_view name()` holding the file.
#   GZIP mode:  GZIP_FILES are joined with "·" (U+00B7) in the order given and gzip-compressed at the best level;
#               the stream becomes `std::span<const unsigned char> GZIP_NAME()`.
# NAMESPACE is the namespace of the generated functions; HEADER is included first.

function(byte_list file variable)
  file(READ "${file}" content HEX)
  if(ARGV2 STREQUAL "GZIP")
    # A gzip member's header carries a modification time (bytes 4 to 7) that the archiver takes from the clock:
    # zero, so that builds at other times embed the same bytes.
    string(SUBSTRING "${content}" 0 8 head)
    string(SUBSTRING "${content}" 16 -1 tail)
    set(content "${head}00000000${tail}")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

set(separator "·")
string(REPLACE "|" ";" TEXT_FILES "${TEXT_FILES}")
string(REPLACE "|" ";" GZIP_FILES "${GZIP_FILES}")
set(body "")
if(MODE STREQUAL "TEXT")
  foreach(entry IN LISTS TEXT_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    byte_list("${path}" bytes)
    string(APPEND body "namespace {\nconst unsigned char ${name}Data[] = {${bytes}0};\n}  // namespace\n"
                       "std::string_view ${name}() {\n"
                       "    return {reinterpret_cast<const char*>(${name}Data), sizeof ${name}Data - 1};\n}\n\n")
  endforeach()
elseif(MODE STREQUAL "GZIP")
  set(joined "")
  set(first TRUE)
  foreach(path IN LISTS GZIP_FILES)
    file(READ "${path}" source)
    string(FIND "${source}" "${separator}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${path} holds the separator ${separator}")
    endif()
    if(NOT first)
      string(APPEND joined "${separator}")
    endif()
    string(APPEND joined "${source}")
    set(first FALSE)
  endforeach()
  get_filename_component(directory "${OUTPUT}" DIRECTORY)
  set(joined_file "${directory}/${GZIP_NAME}.txt")
  set(compressed_file "${directory}/${GZIP_NAME}.gz")
  file(WRITE "${joined_file}" "${joined}")
  file(REMOVE "${compressed_file}")
  file(ARCHIVE_CREATE OUTPUT "${compressed_file}" PATHS "${joined_file}" FORMAT raw COMPRESSION GZip
       COMPRESSION_LEVEL 9)
  byte_list("${compressed_file}" bytes GZIP)
  string(APPEND body "namespace {\nconst unsigned char ${GZIP_NAME}Data[] = {${bytes}};\n}  // namespace\n"
                     "std::span<const unsigned char> ${GZIP_NAME}() { return ${GZIP_NAME}Data; }\n\n")
else()
  message(FATAL_ERROR "MODE must be TEXT or GZIP")
endif()

set(source "// Generated from the GLSL files beside the package's sources.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

${body}}  // namespace ${NAMESPACE}
")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
