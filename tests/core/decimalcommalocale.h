#pragma once

#include <QtGlobal>

// A C library locale whose decimal mark is a comma, by the system's name for
// it, for the cases that show a conversion does not depend on the process
// locale.
#ifdef Q_OS_WIN
inline constexpr char kDecimalCommaLocale[] = "German_Germany.1252";
#else
inline constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";
#endif
