#pragma once
// Tables with one row per value of an enum, in the enum's order, so that row k is the row of
// value k and a lookup is an index.
#include <cstddef>

namespace tq {

// Whether `rows` holds `count` rows and row k names value k in its member `key`.
template <class Row, class Key, std::size_t N>
constexpr bool RowsFollowEnum(const Row (&rows)[N], Key Row::*key, std::size_t count) {
    if (N != count) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].*key) != i) return false;
    }
    return true;
}

}  // namespace tq
