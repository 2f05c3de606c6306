#pragma once
// Why a serial device cannot be opened for lack of permission, and the fix.
//
// Serial devices belong to a group (on Debian "dialout"); a user outside it cannot open
// them, and a user who has just been added is not in it until the next login.
#include <optional>
#include <string>

namespace tq {

// The same advice for the window's "关于" box, where a user who started the window from the
// desktop menu (and never sees stderr) finds it.
inline constexpr const char* kSerialAccessAdvice =
    "串口打不开时，若设备属于 dialout 组（如 /dev/ttyUSB0），请执行\n"
    "sudo adduser $USER dialout\n"
    "将当前用户加入该组，然后注销并重新登录。";

// For a device that exists but that this process may not read and write: one line naming
// the device, its group and what to do ("sudo adduser USER dialout, then log out and in
// again", or only the new login when the user is in the group already). nullopt when the
// device is missing or open to this process (its failure has another cause).
std::optional<std::string> SerialAccessHint(const std::string& device);

}  // namespace tq
