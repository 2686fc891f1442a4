#include "richtext/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "richtext/sanitize.h"

namespace vantrel::richtext {
namespace {

struct TextCase {
  std::string_view html;
  std::string_view text;
};

TEST(PlainTextTest, LinesFollowTheBlockStructure) {
  const TextCase cases[] = {
      // The stored form of a paragraph with hi, then the bare k and the link around e.
      {R"(<p>hi</p>k<a href="https://example.com/e" rel="nofollow">e</a>)", "hi\nke"},
      {"<h2>Title</h2><p>one</p><p>two</p>", "Title\none\ntwo"},
      {"<h3>a</h3>b<blockquote>quoted</blockquote>c", "a\nbquoted\nc"},
      {"a<br>b<br><br>c", "a\nb\nc"},
      {"<ul><li>one</li><li>two<ol><li>inner</li></ol></li></ul>",
       "\xE2\x80\xA2 one\n\xE2\x80\xA2 two\xE2\x80\xA2 inner"},
      {"<ul><li><p>para</p></li></ul>", "\xE2\x80\xA2 para"},
      {"<pre>line 1\n  line 2\n\nline 4</pre>after", "line 1\nline 2\nline 4\nafter"},
      // Inline markup joins; only the listed elements end a line.
      {"<p>a<strong>b</strong><em>c</em><code>d</code></p>", "abcd"},
      {"no markup at all", "no markup at all"},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(plainText(c.html), c.text);
  }
}

TEST(PlainTextTest, TrimsUnicodeSpaceAndDropsEmptyLines) {
  const TextCase cases[] = {
      {"<p>&nbsp;</p>", ""},
      {"<p>\xE3\x80\x80 full-width blanks \xE3\x80\x80</p><p>  </p><p>x</p>",
       "full-width blanks\nx"},
      {"<p>\n\n  a  \n\n  b \t</p>", "a\nb"},
      // An empty list item still writes its bullet.
      {"<ul><li></li><li> </li></ul>", "\xE2\x80\xA2\n\xE2\x80\xA2"},
      // A format character is not white space, so its line stays.
      {"<p>\xE2\x80\x8B</p>", "\xE2\x80\x8B"},
      // A CR written as a reference is white space inside a line, not a line break.
      {"<p>a&#13;b &#13;</p>", "a\rb"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(plainText(c.html), c.text);
  }
}

TEST(PlainTextTest, DecodesCharacterReferences) {
  EXPECT_EQ(plainText("<p>a &lt;b&gt; &amp; &quot;c&quot; &#39;d&#39; &#x4E2D;&#25991;</p>"),
            "a <b> & \"c\" 'd' \xE4\xB8\xAD\xE6\x96\x87");
}

TEST(PlainTextTest, StaysLinearOnDeeplyNestedInput) {
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<li><b>";
  html += "x";
  std::string text = plainText(html);
  EXPECT_NE(text.find('x'), std::string::npos);
}

TEST(MeaningfulTest, NeedsOneCharacterBeyondBlanksFormatCharactersAndBullets) {
  struct Case {
    std::string_view text;
    bool meaningful;
  };
  const Case cases[] = {
      {"", false},
      {" \t\n", false},
      {"\xC2\xA0", false},                  // no-break space
      {"\xE3\x80\x80", false},              // ideographic space
      {"\xE2\x80\x8B", false},              // zero-width space (Cf)
      {"\xC2\xAD", false},                  // soft hyphen (Cf)
      {"\xEF\xBB\xBF", false},              // byte-order mark (Cf)
      {"\xE2\x80\x8D\xE2\x81\xA0", false},  // zero-width joiner, word joiner (Cf)
      {"\xE2\x80\xA2", false},              // bullet
      {"\xE2\x80\xA2\n\xE2\x80\xA2 \xE2\x80\x8B", false},
      {"a", true},
      {"0", true},
      {"\xE2\x80\xA2 a", true},
      {"\xE2\x80\xA3", true},  // triangular bullet is not the bullet
      {"-", true},
      {"\xE4\xB8\xAD", true},
      {"\xE2\x80\x8B"
       "x",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(meaningful(c.text), c.meaningful);
  }
}

// A section is empty when its sanitised HTML has no meaningful plain text.
TEST(MeaningfulTest, SectionsMadeOfNothingAreEmpty) {
  const Sanitizer sanitizer(descriptionPolicy());
  struct Case {
    std::string_view html;
    bool meaningful;
  };
  const Case cases[] = {
      {"<p>&nbsp;</p>", false},
      {"<ul><li></li></ul>", false},
      {"<ul><li><p> </p></li><li>&#8203;</li></ul>", false},
      {"<p><br></p><h2>\xC2\xAD</h2>", false},
      {"<script>alert(1)</script><p><img src=x></p>", false},
      {"<p>a</p>", true},
      {R"(<p><a href="javascript:x">k</a></p>)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(meaningful(plainText(sanitizer.sanitize(c.html))), c.meaningful);
  }
}

}  // namespace
}  // namespace vantrel::richtext
