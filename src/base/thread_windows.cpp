/*
 * Puts the calling thread below normal priority; a failure is ignored.
 */
#include "base/thread.hpp"

#include <windows.h>

namespace base {

void lowerThreadPriority() { (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

}  // namespace base
