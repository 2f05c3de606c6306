#include "views/ViewSettings.h"

#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "link/ByteSize.h"

namespace tq {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

struct Named {
    View view;
    const char* name;
};
constexpr Named kViews[] = {{View::Standard, "standard"},
                            {View::Extended, "extended"},
                            {View::Overview, "overview"},
                            {View::Chart, "chart"}};

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

const char* ViewName(View v) {
    for (const auto& n : kViews) {
        if (n.view == v) return n.name;
    }
    return "standard";
}

std::optional<View> ViewFromName(std::string_view name) {
    for (const auto& n : kViews) {
        if (name == n.name) return n.view;
    }
    return std::nullopt;
}

std::string ViewSettingsPath(const std::string& appDir) {
    if (appDir.empty()) return "tq4710k.ini";
    if (appDir.back() == '/') return appDir + "tq4710k.ini";
    return appDir + "/tq4710k.ini";
}

ViewSettings ParseViewSettings(std::string_view text) {
    ViewSettings s;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = Trimmed(line.substr(0, eq));
        const std::string_view value = Trimmed(line.substr(eq + 1));
        if (name == "view") {
            if (const auto v = ViewFromName(value)) s.view = *v;
        } else if (name == "record_roll_size") {
            if (const auto n = ParseRollSize(value)) s.recordRollBytes = *n;
        }
    }
    return s;
}

std::string ViewSettingsText(const ViewSettings& s) {
    std::string text = std::string("# tq4710k window settings\nview=") + ViewName(s.view) + "\n";
    if (s.recordRollBytes) text += "record_roll_size=" + ByteSizeText(s.recordRollBytes) + "\n";
    return text;
}

ViewSettings ReadViewSettings(const std::string& path) {
    std::string text;
    if (!ReadFileLimited(path, kMaxFileBytes, text, nullptr)) return {};
    if (text.find('\0') != std::string::npos) return {};
    return ParseViewSettings(text);
}

bool WriteViewSettings(const std::string& path, const ViewSettings& s, std::string* error) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeConfigDir(path.substr(0, slash));
    const FileResult r = SaveFile(path, ViewSettingsText(s));
    if (!r && error) *error = path + ": " + DescribeFileFailure(r);
    return r.ok();
}

}  // namespace tq
