/*
 * Guesses a media type from the first bytes of some content. sniff_content_type tries the fixed
 * signatures in table order and returns the first match, and only then looks for the start of an
 * HTML document. Content that fits neither gives no type.
 */
#include "bridge/content_sniffer.hpp"

#include <array>
#include <cctype>

namespace mv::bridge {
namespace {

// A signature: `magic` at byte `offset`; where `mask` has '?', any byte
// matches.
struct Signature {
  // Counted from the start of the content; the magic bytes must lie wholly within it.
  std::size_t offset;
  std::string_view magic;
  std::string_view mask;  // empty, or one character per magic byte: 'x' compare, '?' any
  std::string_view type;
};

using namespace std::string_view_literals;

// Order matters where one signature is the beginning of another: the longer "ftyp" entries stand
// before the plain "ftyp", which would otherwise claim their files. The sv suffix keeps the zero
// bytes inside a literal, where a plain C string would end at the first one.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, ""sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, ""sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, ""sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, ""sv, "image/gif"sv},
    Signature{0, "RIFF\0\0\0\0WEBP"sv, "xxxx????xxxx"sv, "image/webp"sv},
    Signature{0, "RIFF\0\0\0\0WAVE"sv, "xxxx????xxxx"sv, "audio/wav"sv},
    Signature{0, "RIFF\0\0\0\0AVI "sv, "xxxx????xxxx"sv, "video/x-msvideo"sv},
    Signature{0, "BM\0\0\0\0\0\0\0\0"sv, "xx????xxxx"sv, "image/bmp"sv},
    Signature{0, "\0\0\1\0"sv, ""sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "II*\0"sv, ""sv, "image/tiff"sv},
    Signature{0, "MM\0*"sv, ""sv, "image/tiff"sv},
    Signature{4, "ftypavif"sv, ""sv, "image/avif"sv},
    Signature{4, "ftypqt  "sv, ""sv, "video/quicktime"sv},
    Signature{4, "ftyp"sv, ""sv, "video/mp4"sv},
    Signature{0, "\x1a\x45\xdf\xa3"sv, ""sv, "video/webm"sv},
    Signature{0, "OggS"sv, ""sv, "audio/ogg"sv},
    Signature{0, "fLaC"sv, ""sv, "audio/x-flac"sv},
    Signature{0, "ID3\3"sv, ""sv, "audio/mpeg"sv},
    Signature{0, "ID3\4"sv, ""sv, "audio/mpeg"sv},
    Signature{0, "%PDF-"sv, ""sv, "application/pdf"sv},
    Signature{0, "PK\x03\x04"sv, ""sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, ""sv, "application/gzip"sv},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, ""sv, "application/x-7z-compressed"sv},
    Signature{0, "\0asm"sv, ""sv, "application/wasm"sv},
    Signature{0, "wOFF"sv, ""sv, "font/woff"sv},
    Signature{0, "wOF2"sv, ""sv, "font/woff2"sv},
    Signature{0, "OTTO"sv, ""sv, "font/otf"sv},
    Signature{0, "\0\1\0\0\0"sv, ""sv, "font/ttf"sv},
    Signature{0, "{\\rtf"sv, ""sv, "application/rtf"sv},
};

bool matches(std::span<const unsigned char> bytes, const Signature& sig) {
  // For "ftyp" at offset 4 at least 8 bytes are needed; shorter content is no match. The loop
  // below relies on this check for its indexing.
  if (bytes.size() < sig.offset + sig.magic.size()) return false;
  for (std::size_t i = 0; i < sig.magic.size(); ++i) {
    // In the RIFF entries this skips bytes 4 to 7, so only "RIFF" and the four letters at byte 8
    // are compared.
    if (!sig.mask.empty() && sig.mask[i] == '?') continue;
    if (bytes[sig.offset + i] != static_cast<unsigned char>(sig.magic[i])) return false;
  }
  return true;
}

// Case-insensitive `prefix` at `pos`, followed by a byte that ends a tag name.
bool tag_at(std::span<const unsigned char> bytes, std::size_t pos, std::string_view prefix) {
  // The extra byte is the one after the name, read below. It makes "<html>" match but not
  // "<htmlx>", and content that stops right after "<html" does not match. `prefix` must be in
  // upper case, as only the content is converted.
  if (bytes.size() < pos + prefix.size() + 1) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(bytes[pos + i]) != static_cast<unsigned char>(prefix[i])) return false;
  unsigned char end = bytes[pos + prefix.size()];
  return end == ' ' || end == '>' || end == '\t' || end == '\n' || end == '\r' || end == '\f';
}

// An HTML document: after an optional byte order mark and white space, a
// document type declaration for HTML or the root element.
bool is_html(std::span<const unsigned char> bytes) {
  std::size_t pos = 0;
  // The mark is skipped only at the very start, before any white space.
  if (bytes.size() >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) pos = 3;
  while (pos < bytes.size() &&
         (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\f'))
    ++pos;
  return tag_at(bytes, pos, "<!DOCTYPE HTML") || tag_at(bytes, pos, "<HTML");
}

}  // namespace

// The returned view refers to a string literal, so it stays valid after `bytes` is gone. Empty
// content gives nothing.
std::optional<std::string_view> sniff_content_type(std::span<const unsigned char> bytes) {
  for (const auto& sig : kSignatures)
    if (matches(bytes, sig)) return sig.type;
  if (is_html(bytes)) return "text/html";
  return std::nullopt;
}

}  // namespace mv::bridge
