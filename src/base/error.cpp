/*
 * Turns a Status into text for messages, with success spelled out too.
 */
#include "base/error.hpp"

namespace base {

std::string errorText(const Status& status) { return status ? std::string("<nil>") : status.error().message(); }

}  // namespace base
