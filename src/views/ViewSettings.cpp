/*
 * Turns the window's settings into NAME=VALUE text and back, and loads and saves that text as one
 * file. Reading goes from ReadViewSettings to ParseViewSettings, which starts from the defaults
 * and overwrites only what a readable line gives. Writing goes from WriteViewSettings through
 * ViewSettingsText to SaveFile. Both directions share the name tables and the field length limit,
 * so a name changed in a table changes for reading and writing alike.
 */
#include "views/ViewSettings.h"

#include "install/ConfigDir.h"
#include "link/AtomicFile.h"
#include "link/ByteSize.h"

namespace tq {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxFieldChars = 256;

struct Named {
    View view;
    const char* name;
};
constexpr Named kViews[] = {{View::Standard, "standard"},
                            {View::Extended, "extended"},
                            {View::Overview, "overview"},
                            {View::Chart, "chart"}};

// The result is a view into the caller's text, valid only as long as that text. '\r' is stripped
// only at the end, which is what makes CR LF lines read like LF lines.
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

const char* LanguageName(Language l) {
    return l == Language::English ? "en" : "zh";
}

std::optional<Language> LanguageFromName(std::string_view name) {
    if (name == "zh") return Language::Chinese;
    if (name == "en") return Language::English;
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
        // A last line without '\n' has end == npos; npos + 1 would wrap to 0 and give the same
        // text again, so the loop would never end.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        // The first '=' splits the line, so a value may itself contain '=': "a=b=c" gives the name
        // "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = Trimmed(line.substr(0, eq));
        const std::string_view value = Trimmed(line.substr(eq + 1));
        if (name == "view") {
            // A value that cannot be read leaves the setting as it was; of several readable lines
            // the last wins.
            if (const auto v = ViewFromName(value)) s.view = *v;
        } else if (name == "record_roll_size") {
            if (const auto n = ParseRollSize(value)) s.recordRollBytes = *n;
        } else if (name == "language") {
            if (const auto l = LanguageFromName(value)) s.language = *l;
        } else if (name == "remember_fields") {
            if (value == "1" || value == "0") s.rememberFields = value == "1";
        } else {
            // Kept texts are stored whatever remember_fields says, so the order of the lines does
            // not matter.
            for (std::size_t i = 0; i < kKeptFieldCount; ++i) {
                if (name == kKeptFields[i] && value.size() <= kMaxFieldChars) {
                    s.fields[i] = std::string(value);
                }
            }
        }
    }
    return s;
}

std::string ViewSettingsText(const ViewSettings& s) {
    std::string text = std::string("# tq4710k window settings\nview=") + ViewName(s.view) + "\n";
    if (s.recordRollBytes) text += "record_roll_size=" + ByteSizeText(s.recordRollBytes) + "\n";
    if (s.language != Language::Chinese) {
        text += std::string("language=") + LanguageName(s.language) + "\n";
    }
    if (s.rememberFields) {
        text += "remember_fields=1\n";
        for (std::size_t i = 0; i < kKeptFieldCount; ++i) {
            // A text that a line cannot hold (a line end) is left out; blanks around a
            // number do not count.
            const std::optional<std::string>& f = s.fields[i];
            // An empty text is still written, as "txtFunID=", and reads back as an empty string,
            // not as nullopt.
            if (!f || f->size() > kMaxFieldChars || f->find_first_of("\r\n") != std::string::npos) {
                continue;
            }
            text += std::string(kKeptFields[i]) + "=" + *f + "\n";
        }
    }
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
    // With the only slash at position 0 the directory is the root, and there is nothing to make.
    if (slash != std::string::npos && slash > 0) MakeConfigDir(path.substr(0, slash));
    const FileResult r = SaveFile(path, ViewSettingsText(s));
    if (!r && error) *error = path + ": " + DescribeFileFailure(r);
    return r.ok();
}

}  // namespace tq
