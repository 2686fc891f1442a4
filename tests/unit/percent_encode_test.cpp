// The tests' one percent-encoder: what it must leave alone and what it must encode.
#include <gtest/gtest.h>

#include <boost/url/decode_view.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <string>

#include "support/percent_encode.h"

using testing_support::percentEncode;

TEST(PercentEncode, EncodesAllButTheUnreservedCharacters) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"-._~", "-._~"},  // the four unreserved marks stay
      {" ", "%20"},      // never "+"
      {"+", "%2B"},
      {"%", "%25"},
      {"a&b=c", "a%26b%3Dc"},
      {"?#/", "%3F%23%2F"},
      {"!*'()", "%21%2A%27%28%29"},  // sub-delimiters are reserved
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"接", "%E6%8E%A5"},           // UTF-8 byte by byte, upper-case hex
      {"Ａ", "%EF%BC%A1"},           // a full-width letter is no ASCII letter
      {"\0\x01\x7f"s, "%00%01%7F"},  // control bytes, NUL included
      {"\xff\xc3", "%FF%C3"},        // invalid UTF-8 passes as bytes
      {"MA   RAY", "MA%20%20%20RAY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncode(c.input), c.encoded) << c.input;
  }
}

// Every byte value against Boost.URL's encoder with the URI's unreserved set, and back through
// its decoder.
TEST(PercentEncode, AgreesWithTheUriUnreservedSetForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string encoded = percentEncode(byte);
    EXPECT_EQ(encoded, boost::urls::encode(byte, boost::urls::unreserved_chars)) << b;
    boost::urls::decode_view decoded(encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), byte) << b;
  }
}
