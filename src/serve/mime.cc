/*
 * Picks a content type from a file extension or from the leading bytes of the content.
 * TypeByExtension searches a fixed table. DetectContentType runs its tests in a fixed order:
 * markup and document prefixes, byte order marks, a scan for binary bytes, and only then the
 * binary signatures and the MP4 check. The order matters, because data without a binary byte is
 * called text before any binary signature is tried. Both return views of constants, so the results
 * stay valid for the life of the program.
 */
#include "serve/mime.h"

#include <cstdint>
#include <string>

namespace ruv::serve {
namespace {

// The extension includes its dot and must be lower case, or the second search in TypeByExtension
// could not find it.
struct ExtensionType {
  std::string_view ext;
  std::string_view type;
};

// Sorted by extension only for the reader; looked up linearly, it is short.
constexpr ExtensionType kExtensionTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
};

constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

bool isWhitespace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// Tab, line feed, form feed, carriage return and escape (0x1B) do not count as binary. Neither do
// bytes from 0x7F up, so UTF-8 text passes as text.
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A pattern with a mask: byte i matches when (data[i] & mask[i]) == pattern[i].
// An empty mask means every byte must match exactly.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

bool matches(std::string_view data, const Signature& sig) {
  // Data shorter than the pattern can't match, which also keeps the loop inside data.
  if (data.size() < sig.pattern.size()) return false;
  for (size_t i = 0; i < sig.pattern.size(); ++i) {
    // A mask that is not empty must be as long as its pattern. Where a mask byte is 0, the pattern
    // byte must be 0 too, since the masked data is then 0 whatever the file holds.
    unsigned char m = sig.mask.empty() ? 0xFF : static_cast<unsigned char>(sig.mask[i]);
    if ((static_cast<unsigned char>(data[i]) & m) != static_cast<unsigned char>(sig.pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// Markup that a browser would render as a page; compared without regard to
// the case of letters and followed by a space or ">".
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--",
};

bool isHtml(std::string_view data) {
  for (std::string_view tag : kHtmlTags) {
    // One byte must follow the tag, because the test below reads it. That byte keeps "<B" from
    // matching "<BODY>", where an "O" follows.
    if (data.size() <= tag.size()) continue;
    bool same = true;
    // Only the data is converted, so the tags in the table must be written in upper case.
    for (size_t i = 0; i < tag.size() && same; ++i) same = upper(data[i]) == tag[i];
    if (same && (data[tag.size()] == ' ' || data[tag.size()] == '>')) return true;
  }
  return false;
}

constexpr Signature kByteOrderMarks[] = {
    {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, {}, kText},
};

// The first match wins. Patterns with zero bytes need the sv suffix, since a plain literal would
// end at the first zero. Some literals are split so that a hex escape does not swallow the next
// letter: "\x00asm" in one piece would read the "a" as a hex digit.
constexpr Signature kBinarySignatures[] = {
    // Images.
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM", {}, "image/bmp"},
    {"GIF87a", {}, "image/gif"},
    {"GIF89a", {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    // Audio and video.
    {".snd", {}, "audio/basic"},
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3", {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    // Fonts; the embedded OpenType signature sits after 34 bytes of header.
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {"OTTO", {}, "font/otf"},
    {"ttcf", {}, "font/collection"},
    {"wOFF", {}, "font/woff"},
    {"wOF2", {}, "font/woff2"},
    // Archives.
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {"\x00"
     "asm"sv,
     {},
     "application/wasm"},
};

// Needs four bytes from at on. The casts to unsigned char stop bytes of 0x80 and above from being
// sign-extended into the higher bits.
uint32_t bigEndian32(std::string_view data, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMp4(std::string_view data) {
  // Twelve bytes cover the box size, the "ftyp" mark and the first brand.
  if (data.size() < 12) return false;
  const uint32_t box_size = bigEndian32(data, 0);
  // The whole box must lie within the data given, so the brand loop can trust box_size as its
  // limit.
  if (data.size() < box_size || box_size % 4 != 0 || data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  // Further brands start at 16, after the four bytes that follow the first brand. A box of 24
  // bytes has them at 16 and 20. Three letters are compared, so "mp41" and "mp42" both match.
  for (size_t at = 16; at + 3 <= box_size; at += 4) {
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

// An extension already in lower case is found without building a string; ".JS" misses the first
// search and is found as ".js" in the second.
std::string_view TypeByExtension(std::string_view ext) {
  for (const ExtensionType& entry : kExtensionTypes) {
    if (entry.ext == ext) return entry.type;
  }
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ExtensionType& entry : kExtensionTypes) {
    if (entry.ext == lower) return entry.type;
  }
  return {};
}

std::string_view DetectContentType(std::string_view head) {
  std::string_view data = head.substr(0, kSniffLength);
  size_t first = 0;
  while (first < data.size() && isWhitespace(static_cast<unsigned char>(data[first]))) ++first;
  // Leading whitespace is skipped for the HTML and XML tests only. All later tests look at the
  // data from its first byte.
  const std::string_view trimmed = data.substr(first);
  if (isHtml(trimmed)) return kHtml;
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (data.starts_with("%PDF-")) return "application/pdf";
  if (data.starts_with("%!PS-Adobe-")) return "application/postscript";
  // Must come before the binary scan: UTF-16 text holds a zero byte for each ASCII character and
  // would otherwise count as binary.
  for (const Signature& sig : kByteOrderMarks) {
    if (matches(data, sig)) return sig.type;
  }
  bool binary = false;
  for (char c : data) {
    if (isBinaryByte(static_cast<unsigned char>(c))) {
      binary = true;
      break;
    }
  }
  // Empty content has no binary byte either, so it ends here as plain text.
  if (!binary) return kText;
  for (const Signature& sig : kBinarySignatures) {
    if (matches(data, sig)) return sig.type;
  }
  if (isMp4(data)) return "video/mp4";
  return kBinary;
}

}  // namespace ruv::serve
