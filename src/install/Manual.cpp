/*
 * Replaces one placeholder line of a help text, at its first occurrence; a text without it comes
 * back unchanged.
 */
#include "install/Manual.h"

namespace tq {

std::string ManualText(std::string_view manual, const std::string& configDir) {
    std::string text(manual);
    constexpr std::string_view kMark = "@RUN@\n";
    const auto at = text.find(kMark);
    if (at == std::string::npos) return text;
    const auto lineStart = text.rfind('\n', at) + 1;  // npos + 1 is 0: the first line
    const std::string indent = text.substr(lineStart, at - lineStart);
    const std::string run =
        configDir.empty() ? "" : indent + "For this run:\n" + indent + "    " + configDir + "\n";
    // The range includes the newline inside kMark, so an empty run leaves no blank line.
    text.replace(lineStart, at + kMark.size() - lineStart, run);
    return text;
}

}  // namespace tq
