#pragma once
// The window's own settings file, tq4710k.ini beside comm.set: which view the window shows,
// and the size at which its temperature recordings start a further part.
//
// Plain text, one setting per line as NAME=VALUE, lines ended by LF or CR LF; blank lines and
// lines starting with '#' are skipped. The settings:
//     view=standard           (standard | extended | overview | chart)
//     record_roll_size=10M    (link/ByteSize.h: bytes, or with k or M, at least 1k; written
//                              only when set: without it, one file a day)
//     language=en             (视图 → 语言 / Language: zh | en; written only when en; used
//                              from the next start)
//     remember_fields=1       (视图 → 记住查询设置: the query boxes below are kept and
//                              restored at the next start; written only when on)
//     txtStationID=2          (the text of each kept box, by its name: txtStationID,
//     ...                      txtFunID, txtStartID, txtDataLength, txtTimerSet; written only
//                              while remember_fields is on)
// A line that cannot be read, an unknown name or a value out of range is ignored, and so is a
// file that is missing, too large or not text: the window then starts with its defaults.
// comm.set is never touched.
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

enum class View { Standard, Extended, Overview, Chart };
enum class Language { Chinese, English };

// "zh", "en".
const char* LanguageName(Language l);
std::optional<Language> LanguageFromName(std::string_view name);

// "standard", "extended", "overview", "chart".
const char* ViewName(View v);
std::optional<View> ViewFromName(std::string_view name);

// The boxes that 记住查询设置 keeps, by the names of the lines.
inline constexpr const char* kKeptFields[] = {"txtStationID", "txtFunID", "txtStartID",
                                              "txtDataLength", "txtTimerSet"};
inline constexpr std::size_t kKeptFieldCount = std::size(kKeptFields);

struct ViewSettings {
    View view = View::Standard;
    std::uint64_t recordRollBytes = 0;  // 0: no size, a recording makes one file a day
    bool rememberFields = false;
    Language language = Language::Chinese;
    // The kept boxes' texts in the order of kKeptFields; nullopt for a line the file lacks.
    std::array<std::optional<std::string>, kKeptFieldCount> fields{};
};

std::string ViewSettingsPath(const std::string& appDir);
ViewSettings ParseViewSettings(std::string_view text);
std::string ViewSettingsText(const ViewSettings& s);
// Defaults when the file is missing or damaged.
ViewSettings ReadViewSettings(const std::string& path);
// Replaces the file whole or not at all; error (when given) says why it failed.
bool WriteViewSettings(const std::string& path, const ViewSettings& s, std::string* error);

}  // namespace tq
