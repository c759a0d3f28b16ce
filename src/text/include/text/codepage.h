// Conversions between the text model, UTF-16 and UTF-8. The text model is
// GBK exactly as code page 936 writes it (ICU's "windows-936-2000": 0x80 is
// the euro sign), made lossless: a character that 936 lacks is written as its
// GB18030 four-byte sequence (lead 0x81-0xFE, digit, lead, digit), never as
// '?'. Its second byte is a digit, which is never a GBK trail byte, so no
// such sequence reads as a two-byte character, and code that steps over
// GBK characters two bytes at a time steps over it whole.
// Malformed input never stops a conversion: a malformed byte or pair (or
// UTF-8 sequence, or a lone surrogate) becomes U+FFFD, which the text model
// keeps as that character's four-byte sequence. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace quillmoss {

// Windows code page numbers as the callers name them.
inline constexpr int32_t kCodePageAnsi = 0;  // the ANSI code page, which is 936 here
inline constexpr int32_t kCodePageGbk = 936;
inline constexpr int32_t kCodePageUtf8 = 65001;

Text ansiToUtf8(const Text& text);
ByteBuffer utf8ToAnsi(const ByteBuffer& data);
// Whether utf8ToAnsi keeps every character of `utf8` as it is, so that
// ansiToUtf8 gives the same bytes back: well-formed UTF-8 without a NUL (no
// text holds one), composed already (utf8ToAnsi composes as NFC does).
bool utf8ToAnsiKeeps(std::string_view utf8);

// UTF-16 travels as little-endian 16-bit units. toWide ends with one zero
// unit; utf8ToWide has no terminator; fromWide reads up to the zero unit.
ByteBuffer toWide(const Text& text, std::optional<int32_t> codePage = std::nullopt);
Text fromWide(const ByteBuffer& wide, std::optional<int32_t> codePage = std::nullopt);
ByteBuffer utf8ToWide(const ByteBuffer& data);

// The boundary to UTF-16 strings (Qt, the regular-expression engine).
std::u16string gbkToUtf16(const Text& text);
Text utf16ToGbk(std::u16string_view units);

// The code point of the four-byte sequence at the start of `bytes`, or -1
// when they do not start with one that the text model gives a character.
int32_t fourByteCodePoint(std::string_view bytes);

// A GBK text from UTF-8 bytes, for literals written in the source files.
Text gbkFromUtf8(std::string_view utf8);

}  // namespace quillmoss
