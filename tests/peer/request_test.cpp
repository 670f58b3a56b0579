// The one parse of a request, which every layer of the peer reads.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/qmservice/request.h"

namespace {

using qmservice::HeadScanner;
using qmservice::parse_request;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(RequestParse, ReadsTheRequestLineQueryAndHeadersOnce) {
  const struct {
    const char* name;
    std::string bytes;
    bool complete;
    std::string method, target, path, version;
    Pairs query;    // in key order
    Pairs headers;  // in order
  } cases[] = {
      {"agent's login", "GET /login.php?email=a%40b&pass=x+y HTTP/1.0\r\nHost: h\r\n\r\n", true, "GET",
       "/login.php?email=a%40b&pass=x+y", "/login.php", "HTTP/1.0", {{"email", "a@b"}, {"pass", "x y"}},
       {{"Host", "h"}}},
      {"bare line feeds", "GET /feed.php HTTP/1.0\nCookie: a=1\n\n", true, "GET", "/feed.php", "/feed.php",
       "HTTP/1.0", {}, {{"Cookie", "a=1"}}},
      {"unfinished: the last partial line is left out", "GET /feed.php HTTP/1.0\r\nHost: quil", false, "GET",
       "/feed.php", "/feed.php", "HTTP/1.0", {}, {}},
      {"no whole line yet", "GET /fe", false, "", "", "", "", {}, {}},
      {"a request line of four words", "GET /login.php?email=a b HTTP/1.0\r\n\r\n", true, "", "", "", "", {}, {}},
      {"runs of spaces", "GET   /feed.php  HTTP/1.1\r\n\r\n", true, "GET", "/feed.php", "/feed.php", "HTTP/1.1",
       {}, {}},
      {"the path is decoded, without '+'", "GET /%66eed+x.php HTTP/1.0\r\n\r\n", true, "GET", "/%66eed+x.php",
       "/feed+x.php", "HTTP/1.0", {}, {}},
      {"query keys without '=', empty keys, bad escapes",
       "GET /l?flag&=v&&k=%ZZ%4 HTTP/1.0\r\n\r\n", true, "GET", "/l?flag&=v&&k=%ZZ%4", "/l", "HTTP/1.0",
       {{"flag", ""}, {"k", "%ZZ%4"}}, {}},
      {"header values trimmed, lines without ':' skipped",
       "GET / HTTP/1.0\r\nX-Odd:\tvalue \x01\r\nnot a header\r\n\r\nbody", true, "GET", "/", "/", "HTTP/1.0", {},
       {{"X-Odd", "value \x01"}}},
      {"one empty line before the request line", "\r\nGET /feed.php HTTP/1.0\r\nHost: h\r\n\r\n", true, "GET",
       "/feed.php", "/feed.php", "HTTP/1.0", {}, {{"Host", "h"}}},
      {"empty", "", false, "", "", "", "", {}, {}},
      {"only the empty line before a request line", "\r\n", false, "", "", "", "", {}, {}},
      {"a second empty line ends the head", "\n\r\nGET / HTTP/1.0\r\n\r\n", true, "", "", "", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = parse_request(c.bytes);
    EXPECT_EQ(request.raw, c.bytes);
    EXPECT_EQ(request.complete, c.complete);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.version, c.version);
    EXPECT_EQ(Pairs(request.query.begin(), request.query.end()), c.query);
    EXPECT_EQ(request.headers, c.headers);
  }
}

// A folded line continues the header before it and a header name is a
// token: neither may be read as a header of its own.
TEST(RequestParse, FoldedLinesAndNamesThatAreNoTokensSpoilTheHead) {
  const struct {
    const char* name;
    std::string bytes;
    bool well_formed;
    Pairs headers;
  } cases[] = {
      {"the agent's feed request", "GET /feed.php HTTP/1.0\r\nHost: h\r\nCookie: a=1; b=2\r\n\r\n", true,
       {{"Host", "h"}, {"Cookie", "a=1; b=2"}}},
      {"a line folded with a blank", "GET / HTTP/1.0\r\nX-Note: a\r\n Cookie: b=2\r\n\r\n", false,
       {{"X-Note", "a"}}},
      {"a line folded with a tab", "GET / HTTP/1.0\r\nX-Note: a\r\n\tCookie: b=2\r\n\r\n", false,
       {{"X-Note", "a"}}},
      {"folded right after the request line", "GET / HTTP/1.0\r\n Cookie: b=2\r\n\r\n", false, {}},
      {"a blank before the colon", "GET / HTTP/1.0\r\nCookie : b=2\r\n\r\n", false, {}},
      {"a tab before the colon", "GET / HTTP/1.0\r\nCookie\t: b=2\r\n\r\n", false, {}},
      {"an empty name", "GET / HTTP/1.0\r\n: b=2\r\n\r\n", false, {}},
      {"a separator in the name", "GET / HTTP/1.0\r\nCoo(kie): b=2\r\n\r\n", false, {}},
      {"a colon in the value is fine", "GET / HTTP/1.0\r\nHost: h:80\r\n\r\n", true, {{"Host", "h:80"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = parse_request(c.bytes);
    EXPECT_EQ(request.headers_well_formed, c.well_formed);
    EXPECT_EQ(request.headers, c.headers);
  }
}

TEST(RequestParse, HeadersAndQueryAreLookedUpAsServersDo) {
  const auto request = parse_request(
      "GET /login.php?pass=1&pass=2 HTTP/1.0\r\ncookie: a=1\r\nCOOKIE: b=2\r\nHost: h\r\n\r\n");
  // Names match in any case. header() gives the first match and headers_named() gives all in order
  // of arrival. A missing header reads as an empty text, just like one with an empty value.
  EXPECT_EQ(request.header("Cookie"), "a=1");
  EXPECT_EQ(request.headers_named("Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(request.header("Referer"), "");
  EXPECT_EQ(request.query_value("pass"), "1") << "the first of a repeated key";
  EXPECT_EQ(request.query_value("email"), "");
}

TEST(HeadScanner, FindsTheEndOnceWhetherBytesComeTogetherOrOneByOne) {
  for (const std::string head : {"GET / HTTP/1.0\r\nA: b\r\n\r\n", "GET / HTTP/1.0\nA: b\n\n",
                                 "GET / HTTP/1.0\r\n\n", "\r\nGET / HTTP/1.0\r\n\r\n", "\nGET / HTTP/1.0\n\n"}) {
    SCOPED_TRACE(head);
    const std::string bytes = head + "after";
    HeadScanner whole;
    EXPECT_EQ(whole.scan(bytes), head.size());
    HeadScanner split;
    std::string grown;
    std::optional<std::size_t> end;
    for (char c : bytes) {
      grown += c;
      if ((end = split.scan(grown))) break;
    }
    EXPECT_EQ(end, head.size());
  }
  HeadScanner none;
  EXPECT_FALSE(none.scan("GET / HTTP/1.0\r\nA: b\r\n"));
}

}  // namespace
