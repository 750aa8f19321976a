/*
 * Checks the two sources of a content type: a lookup by file extension and a guess from the first
 * bytes of the content. An empty answer from the lookup means that the extension settles nothing
 * and the guess has to decide. The guess names a type even for empty or unknown content, falling
 * back to plain text or, where binary bytes occur, to application/octet-stream.
 */
#include "serve/mime.h"

#include <string>

#include <gtest/gtest.h>

namespace ruv::serve {
namespace {

using namespace std::string_literals;

TEST(TypeByExtension, KnowsTheCommonWebTypesInAnyCase) {
  struct Case {
    std::string ext;
    std::string want;
  };
  const Case cases[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".PNG", "image/png"},
      {".Jpeg", "image/jpeg"},
      {".wasm", "application/wasm"},
      {".mjs", "text/javascript; charset=utf-8"},
      // The data scripts are left to sniffing, which finds them to be text.
      {".jsonp", ""},
      {"", ""},
      {".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(TypeByExtension(c.ext), c.want);
  }
}

TEST(DetectContentType, FollowsTheSniffingRulesForUnknownTypes) {
  struct Case {
    std::string name;
    std::string head;
    std::string want;
  };
  // Heads that contain NUL carry the s suffix, since a string made from a bare literal would end
  // at the first NUL. Some literals are split because a hex escape swallows every hex digit after
  // it: the f of "ftyp" would otherwise join \x18. In the mp4 cases 0x18 is the box size, 24
  // bytes: size, "ftyp", brand, version and two further brands of four bytes each. The second case
  // has its mp4 brand last, so the whole box must be searched.
  const Case cases[] = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"data script", "ruvCallback({\"packages\": []});\n", "text/plain; charset=utf-8"},
      {"html after whitespace", " \n\t<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"html tag in lower case", "<html>", "text/html; charset=utf-8"},
      {"comment", "<!-- x -->", "text/html; charset=utf-8"},
      {"tag must end", "<bold>", "text/plain; charset=utf-8"},
      {"bare tag at end", "<p", "text/plain; charset=utf-8"},
      {"xml", "  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-8 bom", "\xEF\xBB\xBFhello", "text/plain; charset=utf-8"},
      {"utf-16le bom", "\xFF\xFEh\x00i\x00"s, "text/plain; charset=utf-16le"},
      {"png", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"s, "image/png"},
      {"gif", "GIF89a\x01\x00\x01\x00"s, "image/gif"},
      {"jpeg", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "image/jpeg"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      // Text first: a file of text that happens to begin with "BM" is text.
      {"text beginning like bmp", "BM is a text", "text/plain; charset=utf-8"},
      {"bmp", "BM\x36\x00\x00\x00"s, "image/bmp"},
      {"wave", "RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"mp4",
       "\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00"
       "isommp42"s,
       "video/mp4"},
      {"mp4 brand later",
       "\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00"
       "isommp41"s,
       "video/mp4"},
      {"webm", "\x1A\x45\xDF\xA3\x01\x00"s, "video/webm"},
      {"woff2", "wOF2\x00\x01\x00\x00"s, "font/woff2"},
      {"ttf", "\x00\x01\x00\x00\x00\x0F"s, "font/ttf"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"wasm",
       "\x00"
       "asm\x01\x00\x00\x00"s,
       "application/wasm"},
      {"binary", "\x01\x02\x03"s, "application/octet-stream"},
      {"one NUL among text",
       "abc\x00"
       "def"s,
       "application/octet-stream"},
      {"escape and form feed are text", "\x1B[1m\x0C"s, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectContentType(c.head), c.want);
  }
}

// The NUL sits at index 512 in the first line, just past the window, and at index 511 in the
// second, the last byte that counts.
TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  EXPECT_EQ(DetectContentType(std::string(512, 'a') + '\x00'), "text/plain; charset=utf-8");
  EXPECT_EQ(DetectContentType(std::string(511, 'a') + '\x00'), "application/octet-stream");
}

}  // namespace
}  // namespace ruv::serve
