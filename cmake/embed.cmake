# Writes OUTPUT, a C++ source defining webclient::Launcher() and webclient::Script() from PAGE and SCRIPT.
function(byte_array file variable)
  file(READ "${file}" content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

byte_array("${PAGE}" page_bytes)
byte_array("${SCRIPT}" script_bytes)
set(source "// Generated from the administration client's page and script.
#include \"webclient.hpp\"

namespace webclient {
namespace {
const unsigned char launcherData[] = {${page_bytes}0};
const unsigned char scriptData[] = {${script_bytes}0};
}  // namespace

std::string_view Launcher() { return {reinterpret_cast<const char*>(launcherData), sizeof launcherData - 1}; }
std::string_view Script() { return {reinterpret_cast<const char*>(scriptData), sizeof scriptData - 1}; }

}  // namespace webclient
")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
