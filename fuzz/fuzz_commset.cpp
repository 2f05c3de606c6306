// The comm.set reader on any text. Values it accepts fit their members, and the file the
// settings save writes for them reads back the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/CommSet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto setting = tq::ParseCommSet(text);
    if (!setting) return 0;
    if (setting->port < 0 || setting->rate < 0) __builtin_trap();
    const auto back = tq::ParseCommSet(tq::CommSetText(setting->port, setting->rate));
    if (!back || back->port != setting->port || back->rate != setting->rate) __builtin_trap();
    return 0;
}
