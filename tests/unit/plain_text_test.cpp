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

// Cells stay apart: a tab between the cells of a row, a line feed after each row, so that a
// search for the end of one cell and the start of the next finds nothing.
TEST(PlainTextTest, TablesKeepTheirCellsApart) {
  const TextCase cases[] = {
      {"<table><thead><tr><th>指标</th><th>目标值</th><th>测试条件</th></tr></thead><tbody>"
       "<tr><td>同步精度</td><td>≤ 1 ms</td><td>常温</td></tr></tbody></table>",
       "指标\t目标值\t测试条件\n同步精度\t≤ 1 ms\t常温"},
      // Paragraphs, breaks and list items inside a cell keep to the cell's line.
      {"<table><tbody><tr><td><p>a</p><p>b</p></td><td>c<br>d</td><td><ul><li>x</li><li>y"
       "</li></ul></td></tr></tbody></table>",
       "a b\tc d\t\xE2\x80\xA2 x \xE2\x80\xA2 y"},
      // Source formatting around cells is not text; an empty cell in the middle keeps its place.
      {"<table>\n <tbody>\n  <tr>\n   <td>\n  a \n</td>\n   <td></td>\n   <td> c </td>\n  </tr>"
       "\n </tbody>\n</table>",
       "a\t\tc"},
      // A table stands on lines of its own, between the text around it.
      {"前<table><tbody><tr><td>x</td><td>y</td></tr></tbody></table>后", "前\nx\ty\n后"},
      {"<p>前</p><table><tbody><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table><p>后</p>",
       "前\n1\n2\n后"},
      // A nested table folds into its cell.
      {"<table><tbody><tr><td>外<table><tbody><tr><td>内1</td><td>内2</td></tr><tr><td>内3"
       "</td></tr></tbody></table></td><td>右</td></tr></tbody></table>",
       "外 内1 内2 内3\t右"},
      // Rows without any text go.
      {"<table><tbody><tr><td> </td><td>&nbsp;</td></tr><tr><td>z</td></tr></tbody></table>", "z"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(plainText(c.html), c.text);
  }
}

// The road a pasted table takes on save: sanitised first, then its plain text.
TEST(PlainTextTest, PastedTablesReadAsRowsOfCells) {
  const Sanitizer sanitizer(descriptionPolicy());
  const TextCase cases[] = {
      {"<table border=1><caption>同步指标</caption><tr><td width=80><p class=MsoNormal>精度"
       "<o:p></o:p></p></td><td>≤ 1 ms</td></tr><tfoot><tr><td>注</td></tr></tfoot></table>",
       "同步指标\n精度\t≤ 1 ms\n注"},
      {"<table><tr><td>a<td>b<tr><td>c", "a\tb\nc"},
      {"<table><tr><td>&nbsp;</td></tr></table><p>\xE2\x80\x8B</p>", "\xE2\x80\x8B"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(plainText(sanitizer.sanitize(c.html)), c.text);
  }
  EXPECT_FALSE(meaningful(plainText(sanitizer.sanitize("<table><tr><td> </td><th></th></table>"))));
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
