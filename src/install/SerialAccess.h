#pragma once
// Why a serial device cannot be opened for lack of permission, and the fix.
//
// Serial devices belong to a group (on Debian "dialout"); a user outside it cannot open
// them, and a user who has just been added is not in it until the next login.
#include <optional>
#include <string>

namespace tq {

// For a device that exists but that this process may not read and write: one line naming
// the device, its group and what to do ("sudo adduser USER dialout, then log out and in
// again", or only the new login when the user is in the group already). nullopt when the
// device is missing or open to this process (its failure has another cause).
std::optional<std::string> SerialAccessHint(const std::string& device);

}  // namespace tq
