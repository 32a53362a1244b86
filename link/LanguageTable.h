// The shape of the program's text tables: texts of one kind indexed by number, one table per
// interface language, and the lookup of the table for the language in use.
#pragma once

#include <QString>
#include <array>
#include <cstddef>

template <size_t N> using TextTable = std::array<QString, N>;

// The table of the language: 0 Russian, anything else English.
template <size_t N>
const TextTable<N>& forLanguage(int languageFlag, const TextTable<N>& ru, const TextTable<N>& en)
{
    return languageFlag == 0 ? ru : en;
}
