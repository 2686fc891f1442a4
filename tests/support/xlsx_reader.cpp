// Reading a workbook back: ZIP entries through libzip, the few XML shapes a workbook uses by
// plain text search.
#include "support/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <string_view>

namespace testing_support {

std::string Workbook::cell(const std::string& sheet, const std::string& ref) const {
  auto s = cells.find(sheet);
  if (s == cells.end()) return "<no sheet>";
  auto c = s->second.find(ref);
  return c == s->second.end() ? "" : c->second;
}

// Takes the highest row number among the sheet's references, so a sheet holding only A1 and B7
// gives 7. A sheet without cells gives 0, and a sheet name that was not read makes at() throw
// std::out_of_range.
size_t Workbook::rows(const std::string& sheet) const {
  size_t n = 0;
  for (const auto& [ref, text] : cells.at(sheet)) {
    size_t digits = ref.find_first_of("0123456789");
    n = std::max<size_t>(n, std::stoul(ref.substr(digits)));
  }
  return n;
}

namespace {

// Decodes the five named XML entities; anything else between & and ;, such as a numeric reference,
// is put back as it was.
std::string unescapeXml(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(';', i);
    std::string_view entity = s.substr(i + 1, semi - i - 1);
    if (entity == "amp")
      out.push_back('&');
    else if (entity == "lt")
      out.push_back('<');
    else if (entity == "gt")
      out.push_back('>');
    else if (entity == "quot")
      out.push_back('"');
    else if (entity == "apos")
      out.push_back('\'');
    else
      out += "&" + std::string(entity) + ";";
    // Stops on the semicolon, since the loop's increment steps past it.
    i = semi;
  }
  return out;
}

// The space in front of the name keeps a search for r from matching the tail of a longer attribute
// name. The value comes back still escaped.
std::string attribute(std::string_view tag, std::string_view name) {
  std::string key = " " + std::string(name) + "=\"";
  size_t at = tag.find(key);
  if (at == std::string_view::npos) return "";
  at += key.size();
  return std::string(tag.substr(at, tag.find('"', at) - at));
}

// A missing or unreadable entry reads as "", which lets openWorkbook go on when a workbook has no
// shared strings or styles.
std::string zipEntry(zip_t* z, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) != 0) return "";
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  if (!f) return "";
  std::string out(st.size, '\0');
  zip_int64_t n = zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// Shared strings in order: the text of every <si>.
std::vector<std::string> sharedStrings(const std::string& xml) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = xml.find("<si>", pos)) != std::string::npos) {
    size_t end = xml.find("</si>", pos);
    std::string_view si(xml.data() + pos, end - pos);
    std::string text;
    size_t t = 0;
    // Formatted text is split into runs with a <t> each, and these are joined: runs "ab" and "cd"
    // give "abcd".
    while ((t = si.find("<t", t)) != std::string_view::npos) {
      size_t open = si.find('>', t) + 1;
      size_t close = si.find("</t>", open);
      // For a self-closing <t/> the character before > is a slash, and there is no text to take.
      if (si[open - 2] != '/') text += unescapeXml(si.substr(open, close - open));
      t = open;
    }
    // Empty strings are kept too, because cells refer to this list by position.
    out.push_back(text);
    pos = end;
  }
  return out;
}

}  // namespace

std::optional<Workbook> openWorkbook(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the buffer with the caller, so `bytes` must stay alive until
  // zip_close below.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) return std::nullopt;
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!z) {
    // libzip takes over the source only when opening succeeds.
    zip_source_free(src);
    return std::nullopt;
  }
  Workbook wb;
  std::string workbookXml = zipEntry(z, "xl/workbook.xml");
  size_t pos = 0;
  while ((pos = workbookXml.find("<sheet ", pos)) != std::string::npos) {
    size_t end = workbookXml.find("/>", pos);
    wb.sheetNames.push_back(unescapeXml(attribute(workbookXml.substr(pos, end - pos), "name")));
    pos = end;
  }
  auto strings = sharedStrings(zipEntry(z, "xl/sharedStrings.xml"));
  wb.styles = zipEntry(z, "xl/styles.xml");
  for (size_t i = 0; i < wb.sheetNames.size(); ++i) {
    // Sheet files are matched by position: the second name in workbook.xml belongs to sheet2.xml.
    std::string xml = zipEntry(z, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
    const std::string& name = wb.sheetNames[i];
    wb.sheetXml[name] = xml;
    auto& cells = wb.cells[name];
    size_t c = 0;
    while ((c = xml.find("<c ", c)) != std::string::npos) {
      size_t tagEnd = xml.find('>', c);
      std::string_view tag(xml.data() + c, tagEnd - c + 1);
      std::string ref = attribute(tag, "r");
      std::string value;
      if (tag.back() == '>' && tag[tag.size() - 2] != '/') {
        size_t v = xml.find("<v>", tagEnd);
        size_t close = xml.find("</c>", tagEnd);
        // A <v> beyond this cell's </c> belongs to a later cell.
        if (v != std::string::npos && v < close) {
          std::string raw = xml.substr(v + 3, xml.find("</v>", v) - v - 3);
          // With t="s" the raw value is an index, so <v>3</v> means the fourth shared string.
          value = attribute(tag, "t") == "s" ? strings.at(std::stoul(raw)) : raw;
        }
      }
      cells[ref] = value;
      c = tagEnd;
    }
  }
  zip_close(z);
  return wb;
}

}  // namespace testing_support
