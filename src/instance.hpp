#pragma once
// One program at a time: the normal run holds a claim that a second start finds taken. One implementation file
// per platform: on Windows a named mutex of the user's session (the installer asks for the same name), elsewhere
// a lock on a file in the home directory. The system drops either when the process ends, however it ends.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace marrowlume {

// What a second start prints before it ends.
inline constexpr std::string_view alreadyRunningMessage = "Marrowlume is already running";

// Claims the running program's hold until the process ends: true when this process holds it now, false when
// another program of the same user (the same home directory) holds it.
base::Result<bool> claimSingleInstance(const std::string& homeDirectory);

// Brings the running program's window to the front, where the system has a way to; after claimSingleInstance
// said false.
void showRunningInstance();

}  // namespace marrowlume
