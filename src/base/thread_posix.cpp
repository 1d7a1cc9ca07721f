// Linux gives each thread its own nice value.
#include "base/thread.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace base {

void lowerThreadPriority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }

}  // namespace base
