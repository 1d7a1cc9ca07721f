# Writes OUTPUT defining marrowlume::version(): the build's UTC time stamp (SOURCE_DATE_EPOCH when set) as a
# JSON string. The file changes only when the second changes.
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
