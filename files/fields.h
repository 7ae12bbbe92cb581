// The fields of a line of the CSV that the program writes itself (no quoting), and strict
// numbers in them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace trelvane {

// `names` in one line, `separator` between them: the lists that messages and captions name.
inline std::string Joined(const std::vector<std::string>& names,
                          std::string_view separator = ", ") {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

// `text` without the blanks at either end.
inline std::string_view Trim(std::string_view text, std::string_view blanks = " \t\r") {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

inline std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
#define TRELVANE_PARSE_REAL_BY_STRTOD 1
// libc++ before 17 (the WebAssembly build's) reads no floating-point number with from_chars:
// there the text is checked against from_chars's grammar and read by strtod, which rounds
// correctly, so that every build accepts the same texts and reads the same doubles (a finite
// text beyond the doubles, or a nonzero one that rounds to 0, is out of range).
inline bool ParseReal(std::string_view text, double& value) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::string_view rest = text;
  if (rest.starts_with('-')) rest.remove_prefix(1);
  std::string lower;
  for (const char c : rest)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const bool special =
      lower == "inf" || lower == "infinity" || lower == "nan" ||
      (lower.starts_with("nan(") && lower.ends_with(')') &&
       lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", 4) == lower.size() - 1);
  bool nonzero = false;
  if (!special) {
    std::size_t i = 0;
    std::size_t digits = 0;
    for (; i < rest.size() && isDigit(rest[i]); ++i, ++digits)
      nonzero = nonzero || rest[i] != '0';
    if (i < rest.size() && rest[i] == '.') {
      for (++i; i < rest.size() && isDigit(rest[i]); ++i, ++digits)
        nonzero = nonzero || rest[i] != '0';
    }
    if (digits == 0) return false;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
      ++i;
      if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
      const std::size_t exponent = i;
      while (i < rest.size() && isDigit(rest[i]))
        ++i;
      if (i == exponent) return false;
    }
    if (i != rest.size()) return false;
  }
  const std::string whole(text);
  const double read = std::strtod(whole.c_str(), nullptr);
  if (!special && (std::isinf(read) || (read == 0.0 && nonzero))) return false;
  value = read;
  return true;
}
#endif

// The whole of `text` as a number (decimal, nothing around it); false when it is not one.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
#if defined(TRELVANE_PARSE_REAL_BY_STRTOD)
  if constexpr (std::is_same_v<T, double>) {
    return ParseReal(text, value);
  } else
#endif
  {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
  }
}

}  // namespace trelvane
