#include "lenientparse.h"

#include "runerror.h"

#include <cmath>

// Placeholder until the parser lands.
std::optional<ExtendedReal> parseLenient(std::string_view, const RegionalSettings &)
{
    return std::nullopt;
}

ExtendedReal parseLenientOr(std::string_view text, ExtendedReal fallback, const RegionalSettings &regional)
{
    return parseLenient(text, regional).value_or(fallback);
}

double toDouble(ExtendedReal value)
{
    const double stored = static_cast<double>(value);
    if (std::isinf(stored) && !std::isinf(value))
        throw floatingPointOverflow();
    return stored;
}
