// Accept-Encoding parsing: members "coding;q=value" separated by commas, in one or more fields.
#include "web/content_encoding.h"

#include <array>
#include <optional>

#include "base/text.h"

namespace vantrel::web {

namespace {

constexpr int kFullWeight = 1000;  // q=1 in thousandths
constexpr int kLeastWeight = 1;    // q=0.001: acceptable, and nothing less is
constexpr int kNotNamed = -1;

std::string_view trimBlank(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A qvalue in thousandths: "0" [ "." 0*3DIGIT ] or "1" [ "." 0*3("0") ].
std::optional<int> parseQValue(std::string_view s) {
  if (s.empty() || (s[0] != '0' && s[0] != '1')) return std::nullopt;
  int value = (s[0] - '0') * kFullWeight;
  if (s.size() == 1) return value;
  if (s[1] != '.' || s.size() > 5) return std::nullopt;
  int scale = 100;
  for (char c : s.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > kFullWeight) return std::nullopt;
  return value;
}

// The weight given by one member's parameters ("q=0.5", after the coding's ';'); nullopt when
// a q parameter is malformed.
std::optional<int> memberWeight(std::string_view params) {
  int weight = kFullWeight;
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view param = trimBlank(params.substr(0, semi));
    params = semi == params.npos ? std::string_view() : params.substr(semi + 1);
    const auto eq = param.find('=');
    if (eq == param.npos) continue;
    if (!text::equalFold(trimBlank(param.substr(0, eq)), "q")) continue;
    const auto q = parseQValue(trimBlank(param.substr(eq + 1)));
    if (!q) return std::nullopt;
    weight = *q;
  }
  return weight;
}

// The weight each coding is given by name; kNotNamed when it is not mentioned. The first
// mention of a coding counts.
struct Weights {
  int brotli = kNotNamed;
  int gzip = kNotNamed;
  int identity = kNotNamed;
  int any = kNotNamed;  // "*"
};

void readField(std::string_view value, Weights& weights) {
  while (true) {
    const auto comma = value.find(',');
    const std::string_view member = value.substr(0, comma);
    const auto semi = member.find(';');
    const std::string_view coding = trimBlank(member.substr(0, semi));
    if (!coding.empty()) {
      const auto weight =
          memberWeight(semi == member.npos ? std::string_view() : member.substr(semi + 1));
      int* slot = nullptr;
      if (text::equalFold(coding, "br")) {
        slot = &weights.brotli;
      } else if (text::equalFold(coding, "gzip") || text::equalFold(coding, "x-gzip")) {
        slot = &weights.gzip;
      } else if (text::equalFold(coding, "identity")) {
        slot = &weights.identity;
      } else if (coding == "*") {
        slot = &weights.any;
      }
      if (slot && weight && *slot == kNotNamed) *slot = *weight;
    }
    if (comma == value.npos) return;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

ContentEncoding negotiateEncoding(const http::Headers& request, EncodingsOffered offered) {
  Weights weights;
  bool present = false;
  for (const auto& [name, value] : request.fields()) {
    if (!http::sameFieldName(name, "Accept-Encoding")) continue;
    present = true;
    readField(value, weights);
  }
  if (!present) return ContentEncoding::Identity;

  // A coding not named takes the weight of "*". Identity not named is still acceptable, but
  // below every coding the client asked for: "gzip;q=0.5" asks for gzip.
  auto weightOf = [&](int named, int unnamedDefault) {
    if (named != kNotNamed) return named;
    if (weights.any != kNotNamed) return weights.any;
    return unnamedDefault;
  };
  struct Candidate {
    ContentEncoding encoding;
    bool offered;
    int weight;
  };
  // In order of preference on equal weights: the smallest representation first.
  const std::array<Candidate, 3> candidates = {{
      {ContentEncoding::Brotli, offered.brotli, weightOf(weights.brotli, 0)},
      {ContentEncoding::Gzip, offered.gzip, weightOf(weights.gzip, 0)},
      {ContentEncoding::Identity, true, weightOf(weights.identity, kLeastWeight)},
  }};
  ContentEncoding best = ContentEncoding::Identity;
  int bestWeight = 0;
  for (const Candidate& c : candidates) {
    if (c.offered && c.weight > bestWeight) {
      best = c.encoding;
      bestWeight = c.weight;
    }
  }
  return best;
}

std::string_view contentCodingToken(ContentEncoding encoding) {
  switch (encoding) {
    case ContentEncoding::Gzip:
      return "gzip";
    case ContentEncoding::Brotli:
      return "br";
    case ContentEncoding::Identity:
      break;
  }
  return "";
}

}  // namespace vantrel::web
