#include "bridge/text_decoding.hpp"

#include <cctype>

#include <glib.h>

namespace mv::bridge {
namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// GLib refuses a whole text with one stray "%"; escaping the strays first
// keeps them literal, as URL decoders do.
std::string escape_stray_percents(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool escape_start = text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]);
    if (text[i] == '%' && !escape_start)
      out += "%25";
    else
      out += text[i];
  }
  return out;
}

// The range the second byte of a sequence may take after `lead`; the lead
// itself announces the length. Outside these ranges a byte ends the
// sequence (overlong forms, surrogates, code points past U+10FFFF).
struct SecondByte {
  unsigned char low = 0x80, high = 0xbf;
};

SecondByte second_byte_after(unsigned char lead) {
  if (lead == 0xe0) return {0xa0, 0xbf};
  if (lead == 0xed) return {0x80, 0x9f};
  if (lead == 0xf0) return {0x90, 0xbf};
  if (lead == 0xf4) return {0x80, 0x8f};
  return {};
}

// The bytes of the maximal subpart of an invalid sequence that starts with
// `lead`: the lead and the bytes that could still continue it. Each such
// subpart, and each byte that starts none, becomes one U+FFFD.
std::size_t invalid_run(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t want = lead >= 0xf0 && lead <= 0xf4   ? 4
                     : lead >= 0xe0 && lead <= 0xef ? 3
                     : lead >= 0xc2 && lead <= 0xdf ? 2
                                                    : 1;
  std::size_t n = 1;
  const SecondByte second = second_byte_after(lead);
  while (n < want && n < bytes.size()) {
    auto next = static_cast<unsigned char>(bytes[n]);
    const bool fits = n == 1 ? next >= second.low && next <= second.high : (next & 0xc0) == 0x80;
    if (!fits) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(bytes.data(), bytes.size(), &end);
    auto valid = static_cast<std::size_t>(end - bytes.data());
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    // GLib stops at NUL bytes, which are valid UTF-8.
    if (bytes[0] == '\0') {
      out.push_back('\0');
      bytes.remove_prefix(1);
      continue;
    }
    out += "\xEF\xBF\xBD";
    bytes.remove_prefix(invalid_run(bytes));
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string escaped = escape_stray_percents(text);
  g_autoptr(GBytes) bytes =
      g_uri_unescape_bytes(escaped.c_str(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  if (!bytes) return std::string(text);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return utf8_lossy(std::string_view(data ? data : "", size));
}

}  // namespace mv::bridge
