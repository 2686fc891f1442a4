#include "http/origin_url.h"

#include <gtest/gtest.h>

#include <string>

using vantrel::http::parseOriginUrl;

namespace {

// "scheme|host|port|path" of an accepted value, "refused" otherwise.
std::string parts(std::string_view value) {
  auto url = parseOriginUrl(value);
  if (!url) return "refused";
  EXPECT_EQ(std::string(url->hostPort),
            std::string(url->host) + (url->port.empty() ? "" : ":" + std::string(url->port)))
      << value;
  return std::string(url->scheme) + "|" + std::string(url->host) + "|" + std::string(url->port) +
         "|" + std::string(url->path);
}

}  // namespace

TEST(OriginUrl, AcceptsSchemeHostOptionalPortAndPath) {
  struct Case {
    std::string_view value;
    std::string_view parts;
  };
  const Case cases[] = {
      {"http://127.0.0.1:18080", "http|127.0.0.1|18080|"},
      {"https://127.0.0.1:18080", "https|127.0.0.1|18080|"},
      {"http://localhost", "http|localhost||"},
      {"HTTP://Example.COM:8080", "HTTP|Example.COM|8080|"},  // kept as written
      {"chrome-extension://abc", "chrome-extension|abc||"},
      {"git+ssh.v2://host", "git+ssh.v2|host||"},
      {"http://[::1]:8080", "http|[::1]|8080|"},
      {"http://[::1]", "http|[::1]||"},
      {"http://[2001:db8::ffff:1.2.3.4]:1", "http|[2001:db8::ffff:1.2.3.4]|1|"},
      {"http://[FE80:0:0:0:0:0:0:1]", "http|[FE80:0:0:0:0:0:0:1]||"},
      {"http://256.1.1.1", "http|256.1.1.1||"},  // not IPv4, but a valid registered name
      {"http://xn--fsqu00a.example", "http|xn--fsqu00a.example||"},
      {"http://a%2Db", "http|a%2Db||"},
      {"http://a!$&'()*+,;=b", "http|a!$&'()*+,;=b||"},
      {"http://host:0080", "http|host|0080|"},  // compared as written, so no padding removed
      {"http://host/", "http|host||/"},
      {"http://host:1/a/b:c@d/%41", "http|host|1|/a/b:c@d/%41"},
      {"http://host//", "http|host||//"},
      // Found by origin_url_fuzz: the shortest forms of each production.
      {"p://[::]", "p|[::]||"},
      {"t://-:0", "t|-|0|"},
      {"h://%F5", "h|%F5||"},
      {"h://!!!!", "h|!!!!||"},
      {"T://e/-", "T|e||/-"},
      {"v5://1", "v5|1||"},
  };
  for (const auto& c : cases) EXPECT_EQ(parts(c.value), c.parts) << c.value;
}

TEST(OriginUrl, RefusesEverythingElse) {
  using namespace std::string_view_literals;
  const std::string_view refused[] = {
      // Junk or a second port after the port.
      "http://127.0.0.1:18080.evil.example",
      "http://127.0.0.1:18080:80",
      "http://127.0.0.1:18080x",
      "http://127.0.0.1:-1",
      "http://127.0.0.1:+80",
      "http://127.0.0.1: 80",
      "http://host:",
      "http://[::1]:",
      "http://[::1]:8080:1",
      // Userinfo.
      "http://user@127.0.0.1:18080",
      "http://user:pass@127.0.0.1:18080",
      "http://@127.0.0.1",
      // No authority or no host.
      "null",
      "http://",
      "http://:8080",
      "http:///path",
      "http:host",
      "http:/host",
      "//127.0.0.1:18080",
      "127.0.0.1:18080",
      "",
      // Not a scheme.
      "://host",
      "1http://host",
      "ht tp://host",
      "h_t://host",
      // Broken IPv6 literals, zone IDs and future forms.
      "http://[::1",
      "http://::1",
      "http://[::1]x",
      "http://[::1]]",
      "http://[[::1]]",
      "http://[]",
      "http://[1:2:3:4:5:6:7:8:9]",
      "http://[::1::]",
      "http://[::1%25eth0]",
      "http://[v1.fe]",
      "http://[127.0.0.1]",
      "http://host]",
      "http://ho[st",
      // Query, fragment, bad escapes, characters outside the grammar.
      "http://host?x",
      "http://host/?x",
      "http://host#f",
      "http://host/a#f",
      "http://ho%st",
      "http://host%2",
      "http://host/%zz",
      "http://ho\\st",
      "http://host\\",
      "http://host/a\"b",
      "http://ho<st",
      "http://ho^st",
      "http://ho`st",
      "http://ho{st}",
      "http://ho|st",
      // Blanks, control and non-ASCII bytes anywhere.
      " http://host",
      "http://host ",
      "http://ho st",
      "http://host/a b",
      "http://host\t",
      "http://host\r\n",
      "http://host\x7f",
      "http://host\0"sv,
      "http\0://host"sv,
      "http://h\xc3\xa9st",
      "http://host/\xe4\xb8\xad",
      // Found by origin_url_fuzz.
      "h:://",
      "t://*[",
      "t://e/%1t",
      "p://e/127[",
      "p://h/$`",
      "htt\xff://",
  };
  for (std::string_view v : refused) EXPECT_EQ(parts(v), "refused") << v;
}
