/*
 * Feeds multipart bodies to MultipartReader and compares the callbacks it makes with expected
 * ones, then checks how multipartBoundary picks the boundary out of a Content-Type value.
 * Transcript, the recording handler, turns callbacks into a string, so a whole parse is checked
 * with one comparison. transcriptOf drives a fresh reader through chunks and finish, and appends
 * the fault. The framing table is run whole, split at each offset and byte by byte, so its
 * expected strings must not depend on chunking. Tests that need state between feeds drive a reader
 * directly.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::http {
namespace {

// Writes the events of a body as one line of text: "<name|filename>" opens a part (filename
// "-" when absent), content follows verbatim, "</>" closes it, "$" is the end of the body and
// "!fault" the reader's failure.
class Transcript : public MultipartHandler {
 public:
  // Keeps the headers as well as the text, because the text shows only name and filename; the
  // header tests read the rest from `headers` after the feed. A file really named "-" would look
  // the same here as a part with no filename.
  Status onPartBegin(const PartHeaders& h) override {
    text += "<" + h.name + "|" + h.filename.value_or("-") + ">";
    headers.push_back(h);
    return okStatus();
  }
  Status onPartData(std::string_view data) override {
    // The reader must not report empty pieces. The chunk-edge tests lean on this, since they also
    // feed empty chunks and chunks that end right before a delimiter.
    EXPECT_FALSE(data.empty());
    text += data;
    // Appending to the text hides how content was split into pieces, so the count is kept
    // separately for the streaming test.
    ++dataEvents;
    return okStatus();
  }
  Status onPartEnd() override {
    text += "</>";
    return okStatus();
  }
  Status onBodyEnd() override {
    text += "$";
    return okStatus();
  }

  std::string text;
  std::vector<PartHeaders> headers;
  int dataEvents = 0;
};

// None maps to an empty string, so a successful transcript ends in "$" with no suffix. The switch
// has no default; a value outside the listed ones falls through to "!?", which matches no expected
// string.
std::string faultName(MultipartFault f) {
  switch (f) {
    case MultipartFault::None:
      return "";
    case MultipartFault::Malformed:
      return "!malformed";
    case MultipartFault::HeaderTooLarge:
      return "!header_too_large";
    case MultipartFault::Truncated:
      return "!truncated";
  }
  return "!?";
}

// Feeds `body` cut at the given offsets (ascending), then finishes.
std::string transcriptOf(std::string_view body, const std::vector<size_t>& cuts = {},
                         std::string_view boundary = "B") {
  Transcript t;
  MultipartReader reader(boundary, t);
  size_t from = 0;
  // The body's end is added as the last cut, so no cuts means one chunk. Cuts {2,5} on a 9-byte
  // body give bytes 0-1, 2-4 and 5-8; equal cuts, or a cut at 0 or at the end, give an empty
  // chunk. Cuts must not descend or pass the end: `end - from` would wrap, or substr would throw.
  std::vector<size_t> ends = cuts;
  ends.push_back(body.size());
  bool failed = false;
  for (size_t end : ends) {
    if (!reader.feed(body.substr(from, end - from))) {
      failed = true;
      break;
    }
    from = end;
  }
  // finish is what reports a body that stopped early, so it runs only when each feed succeeded.
  // Its status is dropped because the fault, read next, carries the outcome into the transcript.
  if (!failed) (void)reader.finish();
  return t.text + faultName(reader.fault());
}

// Ends with its own CRLF, so the "\r\n" that follows it in a case is the blank line closing the
// header block.
const std::string kFile = "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n";

struct FramingCase {
  const char* label;
  std::string body;
  // Includes the events sent before a failure, so a case also fixes how far the reader gets before
  // it stops.
  std::string want;
};

// The CRLF before a delimiter belongs to the delimiter: after the blank line, "\r\n--B--" is empty
// content, while "\r\n\r\n--B--" is a content of one line break. A delimiter may also follow the
// blank line directly. With "data\r\n--B" at the end of input the part stays open, as the line
// could still go on as "--BC"; with "--B\rX" the part is already closed when the fault comes.
const std::vector<FramingCase>& framingCases() {
  static const std::vector<FramingCase> cases = {
      {"one part", "--B\r\n" + kFile + "\r\nhello\r\n--B--", "<file|a.txt>hello</>$"},
      {"close delimiter with line break", "--B\r\n" + kFile + "\r\nhi\r\n--B--\r\n",
       "<file|a.txt>hi</>$"},
      {"preamble and epilogue",
       "This is a preamble.\r\n--Bogus line\r\n--B\r\n" + kFile +
           "\r\nx\r\n--B--\r\nepilogue\r\n--B\r\nignored",
       "<file|a.txt>x</>$"},
      {"preamble line ending with the delimiter's start", "junk--B\r\n--B\r\n\r\nx\r\n--B--",
       "<|->x</>$"},
      {"part without headers", "--B\r\n\r\nraw\r\n--B--", "<|->raw</>$"},
      {"empty content", "--B\r\n" + kFile + "\r\n\r\n--B--", "<file|a.txt></>$"},
      {"part without content", "--B\r\n" + kFile + "\r\n--B--", "<file|a.txt></>$"},
      {"parts without headers or content", "--B\r\n\r\n--B\r\n\r\n--B--", "<|-></><|-></>$"},
      {"content opening with a longer boundary", "--B\r\n\r\n--BB\r\n--B--", "<|->--BB</>$"},
      {"content opening with dashes", "--B\r\n\r\n--\r\n--B--", "<|->--</>$"},
      {"content is only a line break", "--B\r\n" + kFile + "\r\n\r\n\r\n--B--",
       "<file|a.txt>\r\n</>$"},
      {"two parts",
       "--B\r\n" + kFile + "\r\none\r\n--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n" +
           "two\r\n--B--",
       "<file|a.txt>one</><x|->two</>$"},
      {"transport padding after delimiters",
       "--B \t\r\n" + kFile + "\r\nv\r\n--B\t \r\n\r\nw\r\n--B--", "<file|a.txt>v</><|->w</>$"},
      {"no parts at all", "--B--", "$"},
      {"no parts after a preamble", "hello\r\n--B--\r\n", "$"},
      {"boundary inside a line is content", "--B\r\n\r\nx--B\r\ny --B--\r\n--B--",
       "<|->x--B\r\ny --B--</>$"},
      {"longer boundary at line start is content", "--B\r\n\r\na\r\n--BC\r\nb\r\n--B--",
       "<|->a\r\n--BC\r\nb</>$"},
      {"single dash after boundary is content", "--B\r\n\r\na\r\n--B-x\r\n--B--",
       "<|->a\r\n--B-x</>$"},
      {"carriage returns and partial delimiters", "--B\r\n\r\n\r\r\n\r\n-\r\n--\r\r\n--B--",
       "<|->\r\r\n\r\n-\r\n--\r</>$"},
      {"folded header value",
       "--B\r\nContent-Disposition: form-data;\r\n name=\"f\"\r\n\r\nv\r\n--B--", "<f|->v</>$"},

      {"body ends inside content", "--B\r\n" + kFile + "\r\npartial",
       "<file|a.txt>partial!truncated"},
      {"body ends inside the delimiter", "--B\r\n" + kFile + "\r\ndata\r\n--B",
       "<file|a.txt>data!truncated"},
      {"body ends after a part's delimiter", "--B\r\n" + kFile + "\r\ndata\r\n--B\r\n",
       "<file|a.txt>data</>!truncated"},
      {"body ends inside headers", "--B\r\nContent-Disposition: form-da", "!truncated"},
      {"no delimiter at all", "just some text", "!truncated"},
      {"empty body", "", "!truncated"},
      {"bare LF line ends are not framing", "--B\nContent-Disposition: form-data\n\nx\n--B--\n",
       "!truncated"},

      {"text after the delimiter", "--B x\r\n\r\nv\r\n--B--", "!malformed"},
      {"CR without LF after the delimiter", "--B\r\n\r\nv\r\n--B\rX\r\n--B--",
       "<|->v</>!malformed"},
      {"bare LF in headers", "--B\r\nContent-Type: text/plain\n\r\n\r\nv\r\n--B--", "!malformed"},
      {"bare CR in headers", "--B\r\nContent-Type: text\rplain\r\n\r\nv\r\n--B--", "!malformed"},
      {"header line without colon", "--B\r\nNoColonHere\r\n\r\nv\r\n--B--", "!malformed"},
      {"blank before the colon", "--B\r\nContent-Type : text/plain\r\n\r\nv\r\n--B--",
       "!malformed"},
      {"folded first line", "--B\r\n continued\r\n\r\nv\r\n--B--", "!malformed"},
      {"control byte in a header", std::string("--B\r\nX-A: a\x01z\r\n\r\nv\r\n--B--"),
       "!malformed"},
  };
  return cases;
}

// The baseline without cuts. If a case fails here too, its chunk-edge failures point to the
// framing rule rather than to state lost between chunks.
TEST(MultipartReaderTest, FramingWhole) {
  for (const auto& c : framingCases()) {
    EXPECT_EQ(transcriptOf(c.body), c.want) << c.label;
  }
}

// Every cut of the body into two chunks, and byte-by-byte feeding, give the same events as
// feeding it whole: a delimiter, CRLF or header line split across chunks changes nothing.
TEST(MultipartReaderTest, FramingAtEveryChunkEdge) {
  for (const auto& c : framingCases()) {
    // Both ends are included, so the reader also gets an empty chunk before and after the whole
    // body.
    for (size_t cut = 0; cut <= c.body.size(); ++cut) {
      EXPECT_EQ(transcriptOf(c.body, {cut}), c.want) << c.label << ", cut at " << cut;
    }
    std::vector<size_t> every;
    // A body of n bytes gets n-1 cuts and so n one-byte chunks. The empty body gets no cuts and is
    // fed once as an empty view.
    for (size_t i = 1; i < c.body.size(); ++i) every.push_back(i);
    EXPECT_EQ(transcriptOf(c.body, every), c.want) << c.label << ", byte by byte";
  }
}

// Two cuts can leave a middle chunk lying wholly inside a delimiter, so a partial match must
// survive more than one feed: cuts 28 and 30 isolate "-B" of the second real delimiter. The lines
// "--Bn" and "--Bnd-" are near misses that must come out as content. ASSERT stops at the first bad
// pair, as one defect would otherwise repeat over the 1128 pairs.
TEST(MultipartReaderTest, EveryPairOfCutsAroundTheDelimiter) {
  const std::string body = "--Bnd\r\n\r\nab\r\n--Bn\r\n--Bnd-\r\n--Bnd\r\n\r\nc\r\n--Bnd--";
  const std::string want = "<|->ab\r\n--Bn\r\n--Bnd-</><|->c</>$";
  for (size_t i = 0; i <= body.size(); ++i) {
    for (size_t j = i; j <= body.size(); ++j) {
      ASSERT_EQ(transcriptOf(body, {i, j}, "Bnd"), want) << "cuts " << i << "," << j;
    }
  }
}

TEST(MultipartReaderTest, HeaderBlockCap) {
  // The block counts every header line and the closing blank line.
  auto bodyWithHeaderBlock = [](size_t blockSize) {
    const std::string prefix = "X-Pad: ";
    // The 4 is the CRLF of this line plus the CRLF of the blank line: 7 prefix bytes, blockSize -
    // 11 of padding and 4 make exactly blockSize. Below 11 the subtraction would wrap.
    std::string line = prefix + std::string(blockSize - prefix.size() - 4, 'p') + "\r\n";
    return "--B\r\n" + line + "\r\nv\r\n--B--";
  };
  // The cap is inclusive: a block of exactly the cap passes, and one byte more fails before the
  // part is announced.
  EXPECT_EQ(transcriptOf(bodyWithHeaderBlock(kMaxPartHeaderBytes)), "<|->v</>$");
  EXPECT_EQ(transcriptOf(bodyWithHeaderBlock(kMaxPartHeaderBytes + 1)), "!header_too_large");
  // Endless header bytes stop at the cap, not at the end of the input.
  Transcript t;
  MultipartReader reader("B", t);
  ASSERT_TRUE(reader.feed("--B\r\nX-A: "));
  Status s = okStatus();
  // Sends at most 102,400 bytes with no line end among them, so the reader has to count bytes as
  // they arrive and not wait for a complete line. The loop leaves at the first failure, and `s`
  // keeps it.
  for (int i = 0; i < 100 && s.ok(); ++i) s = reader.feed(std::string(1024, 'a'));
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(reader.fault(), MultipartFault::HeaderTooLarge);
}

TEST(MultipartReaderTest, ContentStreamsThroughWithoutWaitingForThePartEnd) {
  Transcript t;
  MultipartReader reader("B", t);
  // The chunk stops in the middle of the content with no line end, and all 1000 bytes must already
  // have been delivered.
  ASSERT_TRUE(reader.feed("--B\r\n" + kFile + "\r\n" + std::string(1000, 'x')));
  EXPECT_EQ(t.text, "<file|a.txt>" + std::string(1000, 'x'));

  // What could be the start of a delimiter is held back, and only that.
  ASSERT_TRUE(reader.feed("yz\r\n--"));
  EXPECT_EQ(t.text, "<file|a.txt>" + std::string(1000, 'x') + "yz");
  // One byte rules the delimiter out, so the four held bytes "\r\n--" must come out ahead of it,
  // in order.
  ASSERT_TRUE(reader.feed("X"));
  EXPECT_EQ(t.text, "<file|a.txt>" + std::string(1000, 'x') + "yz\r\n--X");

  // A large part in large chunks arrives as one piece per chunk.
  const int before = t.dataEvents;
  // The chunks hold no CR, so nothing in them can start a delimiter and nothing needs holding
  // back.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(reader.feed(std::string(64 * 1024, 'q')));
  EXPECT_EQ(t.dataEvents - before, 64);
  ASSERT_TRUE(reader.feed("\r\n--B--"));
  // The closing delimiter completes the body on its own; neither a line break after it nor a call
  // to finish is needed first.
  EXPECT_TRUE(reader.done());
  EXPECT_TRUE(reader.finish());
}

TEST(MultipartReaderTest, HandlerFailureStopsTheReader) {
  struct Refuser : Transcript {
    // Replaces the recording override, so refused content never reaches the text; onPartBegin
    // still records.
    Status onPartData(std::string_view) override { return Error::api(413, "too_large", "big"); }
  } h;
  MultipartReader reader("B", h);
  Status s = reader.feed("--B\r\n" + kFile + "\r\nabc");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().status(), 413);
  // The fault is for framing errors only. A refusal by the handler travels in the returned status,
  // which lets a caller tell the two apart.
  EXPECT_EQ(reader.fault(), MultipartFault::None);
  // No further events, the same failure again.
  s = reader.feed("\r\n--B--");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code(), "too_large");
  // The second feed would have completed the part and the body, yet neither "</>" nor "$" appears.
  EXPECT_EQ(h.text, "<file|a.txt>");
  EXPECT_FALSE(reader.finish().ok());
}

// The constructor returns no status, so a bad boundary can show only at the first feed. The body
// carries the very same bytes, which means the failure comes from the boundary itself and not from
// a mismatch.
TEST(MultipartReaderTest, InvalidBoundaryFailsTheFirstFeed) {
  Transcript t;
  MultipartReader reader("bad\rboundary", t);
  EXPECT_FALSE(reader.feed("--bad\rboundary--").ok());
  EXPECT_EQ(reader.fault(), MultipartFault::Malformed);
  EXPECT_EQ(t.text, "");
}

TEST(MultipartReaderTest, LongestBoundary) {
  const std::string b(70, 'z');
  const std::string body = "--" + b + "\r\n\r\nv\r\n--" + b + "--";
  // The cuts fall inside both delimiters: 10 within the opening one, which takes bytes 0-71, and
  // 80 between the two dashes that begin the closing one.
  EXPECT_EQ(transcriptOf(body, {10, 80}, b), "<|->v</>$");
}

struct DispositionCase {
  std::string value;
  std::string disposition;
  std::string name;
  // Optional, because an empty filename and a missing one are different results.
  std::optional<std::string> filename;
};

TEST(MultipartReaderTest, PartHeaders) {
  // Parameter names ignore case and values keep theirs. A filename* that decodes wins over
  // filename; with another charset or a broken percent escape, the plain one stays. A backslash
  // escapes only a quote or another backslash, so "\d" in a path survives. Repeating name with the
  // same value is accepted, with another value it is not.
  const std::vector<DispositionCase> cases = {
      {R"(form-data; name="file"; filename="a.txt")", "form-data", "file", "a.txt"},
      {"form-data; name=file; filename=a.txt", "form-data", "file", "a.txt"},
      {R"(FORM-DATA; NAME="file"; FileName="A.TXT")", "form-data", "file", "A.TXT"},
      {R"(form-data ; name = "file" ; filename = "b.md" ;)", "form-data", "file", "b.md"},
      // Browsers send Windows paths with their backslashes unescaped.
      {R"(form-data; name="file"; filename="C:\docs\plan.docx")", "form-data", "file",
       R"(C:\docs\plan.docx)"},
      {R"(form-data; name="file"; filename="a \"quoted\" \\name.txt")", "form-data", "file",
       R"(a "quoted" \name.txt)"},
      {R"(form-data; name="file"; filename="报告 (终稿).pdf")", "form-data", "file",
       "报告 (终稿).pdf"},
      {R"(form-data; name="file"; filename="")", "form-data", "file", ""},
      {R"(form-data; name="file")", "form-data", "file", std::nullopt},
      {"form-data; name=\"file\"; filename*=UTF-8''%E6%96%87%E4%BB%B6.txt", "form-data", "file",
       "文件.txt"},
      {"form-data; name=\"file\"; filename=\"plain.txt\"; filename*=utf-8'zh'%E6%96%87.txt",
       "form-data", "file", "文.txt"},
      {"form-data; name=\"file\"; filename=\"plain.txt\"; filename*=GBK''%CE%C4.txt", "form-data",
       "file", "plain.txt"},
      {"form-data; name=\"file\"; filename=\"plain.txt\"; filename*=UTF-8''%E6%9", "form-data",
       "file", "plain.txt"},
      {R"(form-data; name="file"; name="file"; filename="a")", "form-data", "file", "a"},
      // Malformed or ambiguous values leave the part without a name.
      {R"(form-data; name="file"; name="other"; filename="a")", "", "", std::nullopt},
      {R"(form-data; name="file; filename="a")", "", "", std::nullopt},
      {R"(form-data; name="file" filename="a")", "", "", std::nullopt},
      {R"(form-data; name=; filename="a")", "", "", std::nullopt},
      {"", "", "", std::nullopt},
      {R"(attachment; name="file"; filename="a")", "attachment", "file", "a"},
  };
  for (const auto& c : cases) {
    Transcript t;
    MultipartReader reader("B", t);
    // The feed must succeed for the malformed rows too: a bad Content-Disposition empties the
    // parsed values but is no framing fault, and the Content-Type after it is still read.
    ASSERT_TRUE(reader.feed("--B\r\nContent-Disposition: " + c.value +
                            "\r\nContent-Type: text/plain\r\n\r\nv\r\n--B--"))
        << c.value;
    ASSERT_EQ(t.headers.size(), 1u) << c.value;
    const PartHeaders& h = t.headers[0];
    EXPECT_EQ(h.disposition, c.disposition) << c.value;
    EXPECT_EQ(h.name, c.name) << c.value;
    EXPECT_EQ(h.filename, c.filename) << c.value;
    EXPECT_EQ(h.contentType, "text/plain") << c.value;
    // formName yields the name only for form-data, so the attachment row gives an empty string
    // although its name is "file".
    EXPECT_EQ(h.formName(), c.disposition == "form-data" ? c.name : "") << c.value;
  }
}

// Each line break with the blanks after it unfolds to a single space, so the three X-Long lines
// count as one field. contentType takes the first Content-Type, trimmed, while the field list
// keeps the repeated one in its place, at index 2.
TEST(MultipartReaderTest, HeaderFieldsKeepOrderAndUnfold) {
  Transcript t;
  MultipartReader reader("B", t);
  ASSERT_TRUE(
      reader.feed("--B\r\ncontent-type:  image/png \r\nX-Long: one\r\n\t two\r\n  three\r\n"
                  "Content-Type: text/plain\r\n\r\nv\r\n--B--"));
  ASSERT_EQ(t.headers.size(), 1u);
  const PartHeaders& h = t.headers[0];
  EXPECT_EQ(h.contentType, "image/png");
  EXPECT_EQ(h.fields.get("x-long"), "one two three");
  ASSERT_EQ(h.fields.fields().size(), 3u);
  EXPECT_EQ(h.fields.fields()[2].second, "text/plain");
}

TEST(MultipartBoundaryTest, FromContentType) {
  const std::string seventy(70, 'b');
  // Characters such as a colon or an inner space need quotes, and a trailing space is refused even
  // inside them. 70 characters pass and 71 do not. Two boundary parameters give no result, since
  // neither can be preferred. multipart/mixed is accepted beside form-data, while
  // multipart/related is not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data; BOUNDARY=AbC", "AbC"},
      {"multipart/form-data;boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
       "----WebKitFormBoundary7MA4YWxkTrZu0gW"},
      {R"(multipart/form-data; boundary="a b:c?'()+_,-./=")", "a b:c?'()+_,-./="},
      {"multipart/form-data; charset=utf-8; boundary=x;", "x"},
      {"multipart/mixed; boundary=x", "x"},
      {"multipart/form-data; boundary=" + seventy, seventy},
      {"multipart/form-data; boundary=" + seventy + "b", std::nullopt},
      {R"(multipart/form-data; boundary="abc ")", std::nullopt},
      {R"(multipart/form-data; boundary="a@b")", std::nullopt},
      {R"(multipart/form-data; boundary="")", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=a:b", std::nullopt},
      {"multipart/form-data; boundary=x y", std::nullopt},
      {"multipart/form-data; boundary=x; boundary=y", std::nullopt},
      {"multipart/form-data", std::nullopt},
      {"multipart/related; boundary=x", std::nullopt},
      {"text/plain; boundary=x", std::nullopt},
      {"application/x-www-form-urlencoded", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [contentType, want] : cases) {
    EXPECT_EQ(multipartBoundary(contentType), want) << contentType;
  }
}

}  // namespace
}  // namespace vantrel::http
