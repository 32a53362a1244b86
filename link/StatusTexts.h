// The message tables of the link: the 28 status and progress texts in Russian and English,
// and the 16 failure texts of the download (Russian only, shown in both languages).
#pragma once

#include <QString>
#include <array>

using StatusTextTable = std::array<QString, 28>;
using FailureTextTable = std::array<QString, 16>;

extern const StatusTextTable StatusTextsRu;
extern const StatusTextTable StatusTextsEn;
extern const FailureTextTable FailureTexts;

// The table of the language: 0 Russian, anything else English.
const StatusTextTable& statusTextsFor(int languageFlag);
