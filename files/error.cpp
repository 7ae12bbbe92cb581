/*
 * Turns text of unknown content into a printable piece of a message. Quote puts quotes around what
 * Escaped returns; Escaped walks the bytes, copies printable ASCII and whole printable UTF-8
 * sequences, and writes other bytes as \xNN. PrintableUtf8Length tells it which sequences may
 * pass.
 */
#include "files/error.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace trelvane {
namespace {

// Length of the well-formed UTF-8 sequence at `text[at]` that encodes a printable character
// (not a C1 control), or 0.
std::size_t PrintableUtf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0u) != 0x80u) return 0;
    point = (point << 6) | (next & 0x3fu);
  }
  // The lead byte ranges already rule out overlong two-byte forms; longer ones show in the value:
  // e0 80 af decodes to 0x2f, below 0x800, and is refused.
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  const bool surrogate = point >= 0xd800 && point <= 0xdfff;
  if (overlong || surrogate || point > 0x10ffff || point < 0xa0) return 0;
  return length;
}

}  // namespace

std::string Quote(std::string_view text) {
  return "'" + Escaped(text, 80) + "'";
}

std::string Escaped(std::string_view text, std::size_t most) {
  std::string quoted;
  std::size_t shown = 0;
  for (std::size_t at = 0; at < text.size(); ++shown) {
    // Reached only while text remains, so a text of exactly `most` characters gets no dots.
    if (shown == most) {
      quoted += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    // A backslash is escaped as well, as \x5c, so that a typed \x41 cannot pass for an escaped
    // byte.
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      quoted += text[at++];
      continue;
    }
    if (const std::size_t length = PrintableUtf8Length(text, at); length > 0) {
      quoted += text.substr(at, length);
      at += length;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    quoted += escaped;
    ++at;
  }
  return quoted;
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

}  // namespace trelvane
