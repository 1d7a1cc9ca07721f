# Writes OUTPUT defining marrowlume::version(): the build's UTC time stamp (SOURCE_DATE_EPOCH when set) as a
# JSON string; with RC_OUTPUT, also the same stamp for the Windows version resource (year, month, day, hhmm), and
# with VERSION_OUTPUT that version as text ("2026.12.15.930" for 09:30), the release's version.
# The files change only when the second changes.
string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%SZ" UTC)
set(source "// Generated at build time.
#include \"admin.hpp\"

namespace marrowlume {

std::string_view version() { return \"\\\"${stamp}\\\"\"; }

}  // namespace marrowlume
")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

if(DEFINED RC_OUTPUT)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)T([0-9]+):([0-9]+)" _ "${stamp}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  math(EXPR time "${CMAKE_MATCH_4} * 100 + ${CMAKE_MATCH_5}")
  file(WRITE "${RC_OUTPUT}.new" "// Generated at build time.
#define MARROWLUME_VERSION_NUMBERS ${CMAKE_MATCH_1},${month},${day},${time}
#define MARROWLUME_VERSION_TEXT \"${stamp}\"
")
  file(COPY_FILE "${RC_OUTPUT}.new" "${RC_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${RC_OUTPUT}.new")
  if(DEFINED VERSION_OUTPUT)
    file(WRITE "${VERSION_OUTPUT}.new" "${CMAKE_MATCH_1}.${month}.${day}.${time}\n")
    file(COPY_FILE "${VERSION_OUTPUT}.new" "${VERSION_OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${VERSION_OUTPUT}.new")
  endif()
endif()
