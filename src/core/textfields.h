#pragma once

// Small rules for reading the plain-text lines the meter and other loggers
// write: fields padded with blanks, numbers that must fill their field.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

// The text without the blanks and tabs around it.
inline std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The number that fills the field (blanks around it aside), in the C
// locale's form whatever the region; nothing when anything else is there.
template <typename Number> std::optional<Number> numberFillingField(std::string_view text)
{
    text = trimmedBlanks(text);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}
