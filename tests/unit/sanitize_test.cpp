/*
 * Feeds HTML to two sanitizers, one with the description policy and one with the wider preview
 * policy, and compares the exact output. The table-driven tests go through expectAll, which also
 * sanitizes the output a second time and wants it unchanged. Further tests check the link rule by
 * itself through acceptedUrl, measure CPU time, nesting depth and output size on inputs of about 1
 * MiB, and share one const sanitizer between threads. An element that is not allowed is either
 * unwrapped, which keeps its text, or dropped with its content, and the expected strings show
 * which of the two applies.
 */
#include "richtext/sanitize.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "richtext/link_url.h"
#include "richtext/tag_filter.h"

namespace vantrel::richtext {
namespace {

using namespace std::string_view_literals;

// Views rather than C strings, so that an input can hold a NUL byte. Such a literal needs the sv
// suffix, because without it the view would end at the NUL.
struct Case {
  std::string_view input;
  std::string_view expected;
};

class SanitizeTest : public ::testing::Test {
 protected:
  // Checks every case, and that sanitising each output again leaves it as it is.
  static void expectAll(const Sanitizer& sanitizer, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      std::string out = sanitizer.sanitize(c.input);
      EXPECT_EQ(out, c.expected);
      // A second pass parses what the first one wrote. If it changed anything, the parser would be
      // reading the output as another structure than the one the sanitizer meant to write.
      EXPECT_EQ(sanitizer.sanitize(out), out) << "not idempotent";
    }
  }

  // googletest builds a new fixture object for each test, so these are made afresh every time.
  // They are const, and sanitize() is called on them from several threads at once in the last
  // test.
  const Sanitizer description_{descriptionPolicy()};
  const Sanitizer preview_{previewPolicy()};
};

// Unwrapped here are h1, h4, div, span and font: their text stays where it was, without a
// separator, so "Title" runs straight into the h2. The script goes together with its text, and an
// img leaves nothing. Output follows the parsed tree and not the input: a row directly in a table
// gains its tbody, and a stray end tag of br becomes a br.
TEST_F(SanitizeTest, DescriptionKeepsItsAllowListAndUnwrapsTheRest) {
  expectAll(
      description_,
      {
          // Attribute and script go; the javascript: link is unwrapped, the https link gets
          // nofollow.
          {R"~(<p onclick="x()">hi<script>alert(1)</script></p><a href="javascript:alert(1)">k</a><a href="https://example.com/e">e</a>)~",
           R"~(<p>hi</p>k<a href="https://example.com/e" rel="nofollow">e</a>)~"},
          {R"~(<p class="lead" style="color:red" id="x">text</p>)~", R"~(<p>text</p>)~"},
          {R"~(<h1>Title</h1><h2 id="a">Two</h2><h3>Three</h3><h4>Four</h4>)~",
           R"~(Title<h2>Two</h2><h3>Three</h3>Four)~"},
          {R"~(<div><span>a</span> <font color=red>b</font></div>)~", R"~(a b)~"},
          {R"~(<p>需求描述：支持<strong>中文</strong>与 <em>English</em>。</p>)~",
           R"~(<p>需求描述：支持<strong>中文</strong>与 <em>English</em>。</p>)~"},
          {R"~(<b>b</b><i>i</i><u>u</u><s>s</s><code>c</code><blockquote>q</blockquote>)~",
           R"~(<b>b</b><i>i</i><u>u</u><s>s</s><code>c</code><blockquote>q</blockquote>)~"},
          {R"~(a<br/>b</br>c<br class="x">d)~", R"~(a<br>b<br>c<br>d)~"},
          {R"~(<table><tr><td>cell</td></tr></table><img src="https://example.com/i.png" alt="img">)~",
           R"~(<table><tbody><tr><td>cell</td></tr></tbody></table>)~"},
      });
}

// A refused link loses its tags and keeps its text, so four refused links in a row come out as one
// run of words. An accepted URL is trimmed at both ends and its non-ASCII characters are
// percent-encoded as UTF-8, so 需求 becomes %E9%9C%80%E6%B1%82, while its letter case stays as
// written. A space inside the URL or a broken escape such as %zz refuses the whole link.
TEST_F(SanitizeTest, DescriptionLinks) {
  expectAll(
      description_,
      {
          {R"~(<a href="/relative">rel</a><a href="//host/x">scheme-relative</a><a>bare</a><a href="">empty</a>)~",
           R"~(relscheme-relativebareempty)~"},
          {R"~(<a href="mailto:dev@example.com">mail</a><a href="HTTP://EXAMPLE.COM/">upper</a>)~",
           R"~(<a href="mailto:dev@example.com" rel="nofollow">mail</a><a href="HTTP://EXAMPLE.COM/" rel="nofollow">upper</a>)~"},
          // The link's own rel, target and title are replaced by the policy's rel.
          {R"~(<a href="https://example.com/" rel="noopener" target="_blank" title="t">kept</a>)~",
           R"~(<a href="https://example.com/" rel="nofollow">kept</a>)~"},
          {R"~(<a href=" https://example.com/需求?q=规格 ">wide</a>)~",
           R"~(<a href="https://example.com/%E9%9C%80%E6%B1%82?q=%E8%A7%84%E6%A0%BC" rel="nofollow">wide</a>)~"},
          {R"~(<a href="https://example.com/a b">space</a><a href="https://example.com/%zz">bad escape</a>)~",
           R"~(spacebad escape)~"},
          {R"~(<a href="https://x.test/?a=1&amp;b=2">amp</a>)~",
           R"~(<a href="https://x.test/?a=1&amp;b=2" rel="nofollow">amp</a>)~"},
          // Links do not nest: the inner one ends the outer one.
          {R"~(<a href="http://a.test/">one<a href="http://b.test/">two</a></a>)~",
           R"~(<a href="http://a.test/" rel="nofollow">one</a><a href="http://b.test/" rel="nofollow">two</a>)~"},
      });
}

// Dropping counts nested elements of the same name: the first object end tag closes the inner
// object, so "still inside" is dropped as well. In the comment case the short form that closes
// right after its opening dashes is already complete, so "d" is text. The last case shows two
// kinds of raw text: a textarea decodes references, so its &amp; is written back as &amp;, whereas
// xmp does not, so the same five characters come out as &amp;amp;.
TEST_F(SanitizeTest, DropsActiveElementsWithTheirContent) {
  expectAll(
      description_,
      {
          {R"~(<title>t</title><noscript>n</noscript><iframe>f</iframe><noembed>e</noembed><noframes>g</noframes><style>s</style>)~",
           ""},
          {R"~(<object><object>x</object>still inside</object>after<nostyle>ns</nostyle><frameset><frame src=x>f</frameset>)~",
           "after"},
          {"a<!-- comment -->b<!---->c<!-->d", "abcd"},
          // Raw text that is not dropped comes out as text.
          {R"~(<textarea><b>t</b> &amp;</textarea><xmp><i>x</i> &amp;</xmp>)~",
           R"~(&lt;b&gt;t&lt;/b&gt; &amp;&lt;i&gt;x&lt;/i&gt; &amp;amp;)~"},
      });
}

// References are decoded first and the text is escaped again on writing, so &copy; comes out as
// the character itself while quotes and angle brackets come out as references. Numbers above
// U+10FFFF, however long, become U+FFFD, and a decimal reference ends at the first non-digit,
// which leaves "abc" as text. In invalid UTF-8 the bad byte alone is replaced: after \xC3 the "("
// survives.
TEST_F(SanitizeTest, EscapesTextSoThatItReadsBackTheSame) {
  // One expected literal is split before "abc" because a hex escape in C++ takes in all the hex
  // digits that follow it; joined up, a, b and c would become part of the last escape.
  expectAll(
      description_,
      {
          {R"~(a &lt; b &amp; "c" 'd' > e &copy;)~",
           R"~(a &lt; b &amp; &quot;c&quot; &#39;d&#39; &gt; e ©)~"},
          // CR, controls and noncharacters survive only as references; NUL becomes U+FFFD.
          {"<p>&#13;&#1;&#x81;&#xFDD0;&#0;</p>", "<p>&#13;&#x1;&#x81;&#xFDD0;\xEF\xBF\xBD</p>"},
          // Removed markup does not glue two pieces of text into a character reference.
          {"&no<span>t;</span> &amp<!--x-->;", "&amp;not; &amp;;"},
          {"&#x110000;&#99999999999999999999;&#99999999999abc",
           "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
           "abc"},
          {"\xC3\x28 bad \xFF utf-8", "\xEF\xBF\xBD( bad \xEF\xBF\xBD utf-8"},
          // The parser swallows the first line feed after <pre>: one is added for the text's own.
          {"<pre>\n\ntwo newlines</pre><pre>\none</pre><pre>none</pre>",
           "<pre>\n\ntwo newlines</pre><pre>one</pre><pre>none</pre>"},
          {"<pre><code>int x = 1;\nint y = 2;</code></pre>",
           "<pre><code>int x = 1;\nint y = 2;</code></pre>"},
      });
}

// Whatever is still open is closed at the end or by the tag that cannot contain it. After a
// misnested end tag nothing is opened again: in the b and i case the "y" is left plain. The last
// case ties structure to policy: h3 may stand in h2 while the link is between them, but once the
// link is unwrapped a new parse would let h3 close h2, so h3 is unwrapped too and the text reads
// "linksub".
TEST_F(SanitizeTest, RepairsBrokenStructureTheWayTheParserReadsIt) {
  expectAll(description_,
            {
                {"<p>a<b>b<i>c", "<p>a<b>b<i>c</i></b></p>"},
                {"<p>unclosed <code>code <s>strike <u>under\n",
                 "<p>unclosed <code>code <s>strike <u>under\n</u></s></code></p>"},
                {"<ul><li>one<li>two<ol><li>inner</ol></ul>",
                 "<ul><li>one</li><li>two<ol><li>inner</li></ol></li></ul>"},
                // A list cannot sit in a paragraph; the stray </p> is an empty paragraph.
                {"<p>a<ul><li>in list</li></ul>b</p>", "<p>a</p><ul><li>in list</li></ul>b<p></p>"},
                {"<h2>a<h3>b</h3></h2>", "<h2>a</h2><h3>b</h3>"},
                {"<li>loose</li><blockquote><p>q</blockquote>",
                 "<li>loose</li><blockquote><p>q</p></blockquote>"},
                // Misnested end tags close what was opened inside them.
                {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
                // A heading inside a link inside a heading is unwrapped once the link goes.
                {R"~(<h2><a href="ftp://x">link<h3>sub</h3></a></h2>)~", "<h2>linksub</h2>"},
            });
}

// Tables as word processors and web pages put them on the clipboard: structure kept, every
// attribute gone, and no cell text lost however broken the markup is.
TEST_F(SanitizeTest, DescriptionKeepsTablesWithoutAttributes) {
  // The parts are brought down to a few forms: a caption becomes a one-cell row in a tbody of its
  // own, and a tfoot becomes a further tbody. Spans go with the other attributes, so a header that
  // covered two columns becomes a single cell. Stray text can add cells: with 间 between them, a
  // row of two cells becomes one of three, and 前 and 后 get rows of their own. Cells outside a
  // table lose their tags. Of the two empty tables the space inside the first is all that remains.
  expectAll(
      description_,
      {
          // Word: attributes everywhere, paragraphs in cells, Office namespaces, no tbody.
          {"<table class=MsoTableGrid border=1 cellspacing=0 style='border-collapse:collapse'>"
           "<tr style='height:12pt'><td width=200 valign=top style='border:solid windowtext "
           "1.0pt'><p class=MsoNormal><span lang=EN-US>指标<o:p></o:p></span></p></td>"
           "<td width=200><p class=MsoNormal><b>目标值</b></p></td></tr></table>",
           "<table><tbody><tr><td><p>指标</p></td><td><p><b>目标值</b></p></td></tr></tbody>"
           "</table>"},
          // A web page: caption, header cells with spans and scopes, a footer.
          {R"~(<table class="wikitable" id="t"><caption>同步<a href="https://x.test/">指标</a></caption><thead><tr><th scope="col" colspan="2" style="w">指标</th></tr></thead><tbody><tr><td rowspan="2" data-x="1">精度</td><td onclick="x()">≤ 1 ms</td></tr></tbody><tfoot><tr><td>注</td></tr></tfoot></table>)~",
           R"~(<table><tbody><tr><td>同步<a href="https://x.test/" rel="nofollow">指标</a></td></tr></tbody><thead><tr><th>指标</th></tr></thead><tbody><tr><td>精度</td><td>≤ 1 ms</td></tr></tbody><tbody><tr><td>注</td></tr></tbody></table>)~"},
          // Google Docs: column groups and a wrapping b.
          {R"~(<b id="docs-internal-guid-1"><div dir="ltr"><table><colgroup><col width="100"></colgroup><tbody><tr><td><p dir="ltr"><span>一</span></p></td><td><p><span>二</span></p></td></tr></tbody></table></div></b>)~",
           "<b><table><tbody><tr><td><p>一</p></td><td><p>二</p></td></tr></tbody></table></b>"},
          // Nested tables.
          {"<table><tr><td>外<table><tr><td>内</td></tr></table></td><td>右</td></tr></table>",
           "<table><tbody><tr><td>外<table><tbody><tr><td>内</td></tr></tbody></table></td>"
           "<td>右</td></tr></tbody></table>"},
          // Unclosed cells and rows, and a table never closed.
          {"<table><tr><td>a<td>b<tr><th>c",
           "<table><tbody><tr><td>a</td><td>b</td></tr>"
           "<tr><th>c</th></tr></tbody></table>"},
          // Text the parser would move in front of the table gets a cell of its own.
          {"<table>前<tr><td>a</td>间<td>b</td></tr><p>后</p></table>",
           "<table><tbody><tr><td>前</td></tr><tr><td>a</td><td>间</td><td>b</td></tr>"
           "<tr><td><p>后</p></td></tr></tbody></table>"},
          // A table in a paragraph closes it; cells outside a table are only their text.
          {"<p>a<table><tr><td>b</td></tr></table>c</p><tr><td>loose</td></tr>",
           "<p>a</p><table><tbody><tr><td>b</td></tr></tbody></table>c<p></p>loose"},
          // Active content in a cell still goes with its content; an empty table goes.
          {"<table><tr><td>x<script>alert(1)</script><style>td{}</style></td></tr></table>"
           "<table> </table><table><!-- c --></table>",
           "<table><tbody><tr><td>x</td></tr></tbody></table> "},
      });
}

// Cases from the OWASP XSS filter evasion cheat sheet, and mutation XSS vectors.
TEST_F(SanitizeTest, OwaspFilterEvasion) {
  // A link with a refused URL is expected as its bare text, since references are decoded and the
  // ends trimmed before the scheme is checked. Some results follow from where the parser ends a
  // construct. Outside SVG and MathML a CDATA opening is a comment up to the next '>', so it takes
  // the script start tag with it and alert(1) is left as text. In "<scr<script>" the tag name runs
  // up to the '>', which leaves "ipt>" as text. noscript ends at its first end tag even inside a
  // quoted attribute, so the quote and the '>' after it remain.
  expectAll(
      description_,
      {
          {R"~(<SCRIPT SRC=http://xss.rocks/xss.js></SCRIPT>)~", ""},
          {R"~(javascript:/*--></title></style></textarea></script></xmp><svg/onload='+/"/+/onmouseover=1/+/[*/[]/+alert(1)//'>)~",
           R"~(javascript:/*--&gt;)~"},
          {R"~(<IMG SRC="javascript:alert('XSS');">)~", ""},
          {R"~(<IMG SRC=JaVaScRiPt:alert('XSS')>)~", ""},
          {R"~(<IMG SRC=`javascript:alert("RSnake says, 'XSS'")`>)~", ""},
          {R"~(<a onmouseover="alert(document.cookie)">xxs link</a>)~", "xxs link"},
          {R"~(<IMG """><SCRIPT>alert("XSS")</SCRIPT>"\>)~", R"~(&quot;\&gt;)~"},
          {R"~(<img src=x onerror="&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058&#0000097&#0000108&#0000101&#0000114&#0000116&#0000040&#0000039&#0000088&#0000083&#0000083&#0000039&#0000041">)~",
           ""},
          {R"~(<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;&#97;&#108;&#101;&#114;&#116;&#40;&#39;&#88;&#83;&#83;&#39;&#41;">decimal</a>)~",
           "decimal"},
          {R"~(<a href="&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058&#0000097&#0000108&#0000101&#0000114&#0000116&#0000040&#0000039&#0000088&#0000083&#0000083&#0000039&#0000041">padded</a>)~",
           "padded"},
          {R"~(<a href="&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A&#x61&#x6C&#x65&#x72&#x74&#x28&#x27&#x58&#x53&#x53&#x27&#x29">hex</a>)~",
           "hex"},
          {"<a href=\"jav\tascript:alert('XSS');\">tab</a>", "tab"},
          {R"~(<a href="jav&#x09;ascript:alert('XSS');">encoded tab</a>)~", "encoded tab"},
          {R"~(<a href="jav&#x0A;ascript:alert('XSS');">encoded newline</a>)~", "encoded newline"},
          {R"~(<a href="jav&#x0D;ascript:alert('XSS');">encoded return</a>)~", "encoded return"},
          {"<a href=\"java\0script:alert('XSS')\">null</a>"sv, "null"},
          {R"~(<a href="java&#0;script:alert('XSS')">null ref</a>)~", "null ref"},
          {R"~(<a href=" &#14;  javascript:alert('XSS');">leading</a>)~", "leading"},
          {R"~(<a href="javascript&colon;alert(1)">named colon</a>)~", "named colon"},
          {R"~(<a href="%6A%61%76%61%73%63%72%69%70%74%3A%61%6C%65%72%74%28%31%29">percent</a>)~",
           "percent"},
          {R"~(<a href="  JAVASCRIPT:alert(1)">upper</a>)~", "upper"},
          {R"~(<a href="vbscript:msgbox(1)">vb</a>)~", "vb"},
          {R"~(<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">data</a>)~",
           "data"},
          {R"~(<a href=javascript:alert(1)>unquoted</a>)~", "unquoted"},
          {R"~(<a href=https://x.test/?q=a onclick=alert(1)>unquoted ok</a>)~",
           R"~(<a href="https://x.test/?q=a" rel="nofollow">unquoted ok</a>)~"},
          {R"~(<a href="https://x.test/" style="background:url(javascript:alert(1))">styled</a>)~",
           R"~(<a href="https://x.test/" rel="nofollow">styled</a>)~"},
          {R"~(<SCRIPT/XSS SRC="http://xss.rocks/xss.js"></SCRIPT>)~", ""},
          {R"~(<BODY onload!#$%&()*~+-_.,:;?@[/|\]^`=alert("XSS")>body)~", "body"},
          {R"~(<<SCRIPT>alert("XSS");//\<</SCRIPT>)~", "&lt;"},
          {R"~(<SCRIPT SRC=http://xss.rocks/xss.js?< B >)~", ""},
          {R"~(<IMG SRC="`<javascript:alert>`('XSS')")~", ""},
          {R"~(<iframe src=http://xss.rocks/scriptlet.html <)~", ""},
          {R"~(</TITLE><SCRIPT>alert("XSS");</SCRIPT>)~", ""},
          {R"~(<INPUT TYPE="IMAGE" SRC="javascript:alert('XSS');">)~", ""},
          {R"~(<STYLE>li {list-style-image: url("javascript:alert('XSS')");}</STYLE><UL><LI>XSS</br>)~",
           "<ul><li>XSS<br></li></ul>"},
          {R"~(<svg/onload=alert('XSS')>)~", ""},
          {R"~(<svg><a xlink:href="javascript:alert(1)"><text x="20" y="20">XSS</text></a></svg>)~",
           "XSS"},
          {R"~(<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>)~", ""},
          {R"~(<noscript><p title="</noscript><img src=x onerror=alert(1)>">)~", "&quot;&gt;"},
          {R"~(<!--<img src="--><img src=x onerror=alert(1)//">)~", ""},
          {R"~(<META HTTP-EQUIV="refresh" CONTENT="0;url=javascript:alert('XSS');">)~", ""},
          {R"~(<DIV STYLE="background-image: url(javascript:alert('XSS'))">div</DIV>)~", "div"},
          {R"~(<OBJECT TYPE="text/x-scriptlet" DATA="http://xss.rocks/scriptlet.html"><p>fallback</p></OBJECT>)~",
           ""},
          {R"~(<p><![CDATA[<script>alert(1)</script>]]></p>)~", "<p>alert(1)]]&gt;</p>"},
          {R"~(<scr<script>ipt>alert(1)</script>)~", "ipt&gt;alert(1)"},
          {R"~(<ScRiPt>alert(1)</sCrIpT>mixed)~", "mixed"},
          {R"~(<p title='x' onmouseover=alert(1) class=a>p</p>)~", "<p>p</p>"},
          {R"~(<select><option><iframe></select><img src=x onerror=alert(1)></iframe>)~", ""},
          {"<form><math><mtext></form><form><mglyph><svg><mtext><textarea><path "
           "id=\"</textarea><img "
           "onerror=alert(1) src=1>\">",
           "&lt;path id=&quot;&quot;&gt;"},
      });
}

// An attribute is judged by its value and removed alone: dir="sideways", datetime="yesterday" or
// start="x" is lost while its element stays. An image differs, since without an accepted src it
// goes entirely. Links to web addresses get target and noopener, while a mailto link gets nofollow
// alone, in line with isFullyQualified being false for it.
TEST_F(SanitizeTest, PreviewKeepsUserContentMarkup) {
  // Stray content between rows is treated differently from the description policy: here it is
  // lost, there it gets a cell. Unwrapped form controls still leave their text, which is how
  // button, option and label add up to "bol". Attributes without a value are written with an empty
  // one, such as open="".
  expectAll(
      preview_,
      {
          // Fully qualified links open in a new window; relative ones lose their URL.
          {R"~(<p><a href="https://example.com/doc">abs</a> <a href="mailto:a@example.com">mail</a> <a href="docs/x.md">relative</a></p>)~",
           R"~(<p><a href="https://example.com/doc" target="_blank" rel="nofollow noopener">abs</a> <a href="mailto:a@example.com" rel="nofollow">mail</a> relative</p>)~"},
          {R"~(<p><img src="pic.png" alt="relative"><img src="https://example.com/p.png" alt="logo" width="20" height="50%" onerror="x()"><img src="javascript:alert(1)"></p>)~",
           R"~(<p><img src="https://example.com/p.png" alt="logo" width="20" height="50%"></p>)~"},
          // Task lists; other inputs go.
          {"<ul>\n<li><input type=\"checkbox\" disabled=\"\" checked=\"\"> done</li>\n"
           "<li><input disabled=\"\" type=\"checkbox\"> todo</li>\n</ul>"
           "<input type=\"text\" value=\"x\"><input type=\"CHECKBOX\">",
           "<ul>\n<li><input type=\"checkbox\" disabled=\"\" checked=\"\"> done</li>\n"
           "<li><input disabled=\"\" type=\"checkbox\"> todo</li>\n</ul>"},
          {"<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"center\" "
           "onclick=\"x\">b</th>\n"
           "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"right\" "
           "colspan=\"2\">1</td>\n</tr>\n</tbody>\n</table>",
           "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"center\">b</th>\n"
           "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"right\" "
           "colspan=\"2\">1</td>\n</tr>\n</tbody>\n</table>"},
          // Rows get their implied row group; what the parser would move out of the table goes.
          {"<table><tr><td>a</td></tr>stray<b>bold</b><tr><th scope=col>h</table>",
           R"~(<table><tbody><tr><td>a</td></tr><tr><th scope="col">h</th></tr></tbody></table>)~"},
          {R"~(<h1 id="x" onclick="y">T</h1><h6>six</h6>)~", "<h1>T</h1><h6>six</h6>"},
          {R"~(<p dir="rtl" lang="zh-CN" title="说明，见下">x</p><p dir="sideways" lang="x" title="<bad>">y</p>)~",
           R"~(<p dir="rtl" lang="zh-CN" title="说明，见下">x</p><p>y</p>)~"},
          {R"~(<p style="color:red" class="c">x</p><script>alert(1)</script><style>p{}</style>)~",
           "<p>x</p>"},
          {R"~(<form action="x"><button>b</button><select><option>o</option></select><label>l</label></form>)~",
           "bol"},
          {R"~(<blockquote cite="https://example.com/src"><p>q</p></blockquote><q cite="javascript:x">i</q>)~",
           R"~(<blockquote cite="https://example.com/src"><p>q</p></blockquote><q>i</q>)~"},
          {R"~(<del datetime="2024-01-02T03:04:05Z">old</del><ins datetime="yesterday">new</ins>)~",
           R"~(<del datetime="2024-01-02T03:04:05Z">old</del><ins>new</ins>)~"},
          {R"~(<ol start="3" type="i" reversed><li value="7">x</li></ol><ol start="x" type="disc"><li>y</li></ol>)~",
           R"~(<ol start="3" type="i" reversed=""><li value="7">x</li></ol><ol><li>y</li></ol>)~"},
          {"<details open><summary>more</summary><p>body</p></details>",
           R"~(<details open=""><summary>more</summary><p>body</p></details>)~"},
          {"<dl><dt>term<dd>def<dt>t2</dl>", "<dl><dt>term</dt><dd>def</dd><dt>t2</dt></dl>"},
          {"<p>x<hr>y</p><div><p>a<div>b</div></p></div>",
           "<p>x</p><hr>y<p></p><div><p>a</p><div>b</div><p></p></div>"},
          // A link inside a table cell may sit inside another link.
          {R"~(<a href="https://x.test/">a <table><tr><td><a href="https://y.test/">in</a></td></tr></table></a>)~",
           R"~(<a href="https://x.test/" target="_blank" rel="nofollow noopener">a <table><tbody><tr><td><a href="https://y.test/" target="_blank" rel="nofollow noopener">in</a></td></tr></tbody></table></a>)~"},
      });
}

// acceptedUrl returns the URL in the form in which it is written out, or nothing when it is
// refused. A value without a scheme from the list is refused, and that covers relative,
// scheme-relative and empty ones.
TEST(LinkUrlTest, AcceptsOnlyAbsoluteUrlsWithAllowedSchemes) {
  const std::vector<std::string> schemes = {"http", "https", "mailto"};
  struct UrlCase {
    std::string_view value;
    std::string_view accepted;  // empty: refused
  };
  // Spaces and control characters are trimmed at the ends, but inside the value they refuse it, as
  // with the tab in "java\tscript:". Schemes match in any letter case and are kept as written.
  // Non-ASCII characters are percent-encoded in the host as well as in the path.
  const UrlCase cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM"},
      {"mailto:a@example.com?subject=x", "mailto:a@example.com?subject=x"},
      {" \t\x01https://example.com/ \n", "https://example.com/"},
      {"https://例.com/路", "https://%E4%BE%8B.com/%E8%B7%AF"},
      {"http:no-authority", "http:no-authority"},
      {"/path", ""},
      {"//example.com/x", ""},
      {"?q=1", ""},
      {"", ""},
      {"ftp://example.com/", ""},
      {"javascript:alert(1)", ""},
      {"JavaScript:alert(1)", ""},
      {"java\tscript:alert(1)", ""},
      {"https://exa mple.com/", ""},
      {"https://example.com/%zz", ""},
      {"https://example.com/<x>", ""},
      {"https://example.com/\x7f", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto url = acceptedUrl(c.value, schemes);
    if (c.accepted.empty()) {
      // The message is evaluated when the check fails, which is when url holds a value, so reading
      // it there is valid.
      EXPECT_FALSE(url.has_value()) << *url;
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(*url, c.accepted);
      EXPECT_EQ(acceptedUrl(*url, schemes), url) << "an accepted URL must stay as it is";
    }
  }
  // Being accepted is not enough to be fully qualified: "http:no-authority" passes acceptedUrl
  // above but has no "//" and host.
  EXPECT_TRUE(isFullyQualified("https://example.com"));
  EXPECT_FALSE(isFullyQualified("mailto:a@example.com"));
  EXPECT_FALSE(isFullyQualified("http:no-authority"));
}

// CPU time of the calling thread, so that load from other processes or tests running beside this
// one does not count against the limit. Work handed to another thread would not be seen.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Hostile sizes: each input is about 1 MiB and would cost an unguarded HTML5 parse minutes
// (stack-deep scope checks) or gigabytes (formatting elements re-opened in every paragraph).
TEST_F(SanitizeTest, HostileNestingStaysFastAndShallow) {
  // Appends whole units until the size is reached, so the result can be longer than bytes by less
  // than one unit, which the reserve allows for. For "<div>" and 1 MiB that is 209716 units, or
  // 1048580 bytes.
  auto repeat = [](std::string_view unit, size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
  };
  const size_t mib = 1 << 20;
  // The inputs cover nested blocks, formatting, lists and tables, formatting elements left open
  // across paragraphs, and a single tag with about 140000 attributes: the unit of 15 bytes holds
  // two and is repeated 69906 times.
  const std::string inputs[] = {
      repeat("<div>", mib),
      repeat("<blockquote>", mib),
      repeat("<b>", mib),
      repeat("<ul><li>", mib),
      repeat("<p><b id=1><i id=2><u id=3><s id=4></p>x", mib),
      repeat("<div><b id=1></div>x", mib),
      repeat("<table><tr><td>", mib),
      "<a" + repeat(" href=x title=y", mib) + ">many attributes</a>",
  };
  for (const std::string& input : inputs) {
    // Cut to 40 characters, as a failure would otherwise print the whole input.
    SCOPED_TRACE(input.substr(0, 40));
    for (const Sanitizer* sanitizer : {&description_, &preview_}) {
      double start = cpuSeconds();
      std::string out = sanitizer->sanitize(input);
      // Linear work takes well under a second here; the quadratic parse took minutes.
      EXPECT_LT(cpuSeconds() - start, 20.0);
      // No element is written inside more than kMaxNesting others.
      size_t depth = 0;
      size_t deepest = 0;
      // Measures depth from the output text alone. This relies on '<' being escaped in text, so
      // that one found here begins a tag. The bound is written as i + 1 < size because size() - 1
      // would wrap around on an empty output.
      for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] != '<') continue;
        if (out[i + 1] == '/') {
          --depth;
        } else if (out.compare(i, 4, "<br>") != 0 && out.compare(i, 4, "<hr>") != 0) {
          // Start tags raise the depth and are counted themselves, so a p inside a div gives 2. br
          // and hr have no end tag and must be left out, or the depth would creep up with each
          // one. img and input have none either, but do not occur in these inputs.
          deepest = std::max(deepest, ++depth);
        }
      }
      EXPECT_LE(deepest, kMaxNesting);
      // Added end tags and formatting opened again can make the output longer than the input, so
      // the limit is twice the size and not the size itself.
      EXPECT_LT(out.size(), 2 * input.size());
    }
  }
}

TEST_F(SanitizeTest, OneSanitizerServesManyThreads) {
  const std::string input =
      R"~(<h2>t</h2><p>a <a href="https://x.test/">l</a></p><ul><li>i<script>x</script></li></ul>)~";
  // Made by the same sanitizer on one thread before the others start, so the test compares
  // concurrent use with single use.
  const std::string expected = description_.sanitize(input);
  std::vector<std::thread> threads;
  // One counter per thread: no two threads write the same element, so no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The other
    // locals are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (description_.sanitize(input) != expected) ++mismatches[t];
      }
    });
  }
  // Joining comes before the counters are read; otherwise the read would race with the threads
  // still adding to them.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vantrel::richtext
