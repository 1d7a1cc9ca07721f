#pragma once
// Scheduling of the calling thread.

namespace base {

// Lets the calling thread yield to threads of normal priority: background work that must not slow down what
// the user waits for (the window being made), and that still takes any core left idle.
void lowerThreadPriority();

}  // namespace base
