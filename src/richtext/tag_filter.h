// The first pass of sanitising: a single scan that tokenizes the input as HTML and writes it
// back as balanced markup made only of text and the policy's elements.
//
// Why it exists: an HTML5 tree builder spends time proportional to the depth of its open
// element stack on most tags and re-opens unclosed formatting elements on every paragraph,
// so hostile input (a megabyte of "<div>", or thousands of unclosed "<b id=n>") costs
// quadratic time and memory in gumbo. After this pass the parser only ever sees at most
// kMaxNesting open elements, at most kMaxFormatting of them formatting elements, every one
// closed explicitly and in order, in places where the parser closes, moves or re-opens
// nothing. That keeps the parse linear and makes the parsed tree the one written here.
//
// The pass is not what makes the output safe: attribute values and text are copied with their
// character references untouched, for gumbo to decode, and the sanitiser judges gumbo's tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "richtext/sanitize.h"

namespace vantrel::richtext {

// Open elements at most; deeper start tags are dropped (their content stays).
inline constexpr size_t kMaxNesting = 128;
// Open formatting elements (a, b, code, em, i, s, strong, u, ...) at most.
inline constexpr size_t kMaxFormatting = 16;

// Rewrites `html` as described above:
// - elements the policy keeps pass with only the attributes it may keep; elements it drops
//   with their content vanish with their content; all other tags, comments, doctypes and
//   processing instructions vanish while the text around and inside them stays;
// - raw text (textarea, xmp, plaintext, and script or style when not dropped) becomes text;
// - start tags close what the HTML parser would close for them, end tags close everything
//   opened after their element, and everything still open is closed at the end; table parts
//   get their implied row group and row, and nothing but table parts and white space is
//   written directly inside a table, row group or row.
std::string filterTags(std::string_view html, const Policy& policy);

}  // namespace vantrel::richtext
