/*
 * Tests URL parsing, component access, derived parts, path and query building, file URLs,
 * reference resolution, origin comparison and reading fields from address text. parse() returns
 * nullopt for text it refuses and otherwise keeps the text exactly, so absoluteString() gives the
 * input back. The accessors split that text into scheme, authority parts, a decoded and a raw
 * path, query and fragment. resolve() combines a base with a reference following the RFC 3986
 * examples. The field helpers read query and fragment fields straight from text, whether or not it
 * parses, and the last test puts a time limit on long inputs.
 */
#include "platform/base/url.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/strings.h"

namespace base {
namespace {

// Refused inputs include an unescaped space, control, non-ASCII byte, "|", brace, quote or angle
// bracket, and a "%" not followed by two hex digits. Also refused are ports with letters or above
// 65535, two "@", malformed or misplaced IPv6 literals, a colon in the first segment of a relative
// path, and a space in the fragment.
TEST(URLTest, RejectsWhatThePhoneRejects) {
  const char* rejected[] = {
      "",
      "http://a b/",
      "http://a/b c",
      "http://a/\tb",
      "http://a/\x7F",
      "http://a/caf\xC3\xA9",
      "http://a/%",
      "http://a/%4",
      "http://a/%G0",
      "http://a/?q=%zz",
      "http://a/|",
      "http://a/{x}",
      "http://a/\"q\"",
      "http://a/<b>",
      "http://a:80x/",
      "http://a:65536/",
      "http://a:99999999999999999999/",
      "http://a@b@c/",
      "http://[::1/",
      "http://[1:2:3]/",
      "http://[::1]x/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[1::2::3]/",
      "http://[::256.1.1.1]/",
      "http://a[b]/",
      "1ab:c",  // relative path whose first segment holds ":"
      "http://a/b#c d",
  };
  // Each of these must fail to parse outright rather than parse with a repair.
  for (const char* t : rejected) EXPECT_EQ(URL::parse(t), std::nullopt) << t;
}

TEST(URLTest, ComponentsOfAcceptedURLs) {
  using O = std::optional<std::string>;
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<int> port;
    O user, password;
    const char* path;
    const char* rawPath;
    O query, fragment;
  } cases[] = {
      {"http://a/b/c.txt?x=1#f", "http", "a", {}, {}, {}, "/b/c.txt", "/b/c.txt", "x=1", "f"},
      {"HTTP://Host.Example:8080/", "HTTP", "Host.Example", 8080, {}, {}, "/", "/", {}, {}},
      {"http://a/b/", "http", "a", {}, {}, {}, "/b", "/b/", {}, {}},
      {"http://a", "http", "a", {}, {}, {}, "", "", {}, {}},
      {"http://a?", "http", "a", {}, {}, {}, "", "", "", {}},
      {"http://a/#", "http", "a", {}, {}, {}, "/", "/", {}, ""},
      {"http://a:/p", "http", "a", {}, {}, {}, "/p", "/p", {}, {}},
      {"http://u:p%40ss@h:0/", "http", "h", 0, "u", "p@ss", "/", "/", {}, {}},
      {"ftp://anon@h/", "ftp", "h", {}, "anon", {}, "/", "/", {}, {}},
      {"http://[::1]:443/x", "http", "::1", 443, {}, {}, "/x", "/x", {}, {}},
      {"http://[2001:db8::192.0.2.1]/", "http", "2001:db8::192.0.2.1", {}, {}, {}, "/", "/", {}, {}},
      {"http://[v1.x:y]/", "http", "v1.x:y", {}, {}, {}, "/", "/", {}, {}},
      {"http://a/%E4%B8%AD%2F/", "http", "a", {}, {}, {}, "/\xE4\xB8\xAD/", "/%E4%B8%AD%2F/", {}, {}},
      {"http://a/%FF", "http", "a", {}, {}, {}, "", "/%FF", {}, {}},  // path not UTF-8
      {"file:///tmp/x", "file", "", {}, {}, {}, "/tmp/x", "/tmp/x", {}, {}},
      {"mailto:a@b.c?subject=x", "mailto", "", {}, {}, {}, "", "a@b.c", "subject=x", {}},
      {"weixin://app/wx123/pay/?x=[1]#a#b",
       "weixin",
       "app",
       {},
       {},
       {},
       "/wx123/pay",
       "/wx123/pay/",
       "x=[1]",
       "a#b"},
      {"a+b-c.d:rest", "a+b-c.d", "", {}, {}, {}, "", "rest", {}, {}},
      {"/relative/p?q", "", "", {}, {}, {}, "/relative/p", "/relative/p", "q", {}},
      {"//h/p", "", "h", {}, {}, {}, "/p", "/p", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<URL> u = URL::parse(c.text);
    ASSERT_TRUE(u);
    // The parsed URL keeps its source text exactly, including the scheme's case and trailing
    // separators.
    EXPECT_EQ(u->absoluteString(), c.text);
    EXPECT_EQ(u->scheme(), c.scheme);
    // The host loses the brackets of an IP literal, and it is "" when there is no authority, as in
    // mailto or a relative path.
    EXPECT_EQ(u->host(), c.host);
    // An empty port after ":" gives no port, while an explicit 0 is kept as 0.
    EXPECT_EQ(u->port(), c.port);
    // User and password come back decoded, so "p%40ss" reads as "p@ss". A user with no ":" has no
    // password.
    EXPECT_EQ(u->user(), c.user);
    EXPECT_EQ(u->password(), c.password);
    // path() decodes escapes and drops a trailing "/", and it gives "" when the decoded bytes are
    // not UTF-8. rawPath() keeps the text as written.
    EXPECT_EQ(u->path(), c.path);
    EXPECT_EQ(u->rawPath(), c.rawPath);
    EXPECT_EQ(u->query(), c.query);
    EXPECT_EQ(u->fragment(), c.fragment);
  }
}

TEST(URLTest, DerivedParts) {
  auto u = [](const char* t) { return *URL::parse(t); };
  // The extension is the part after the last "." of the last component, and the query is ignored.
  EXPECT_EQ(u("http://a/b/c.tar.gz?q").lastPathComponent(), "c.tar.gz");
  EXPECT_EQ(u("http://a/b/c.tar.gz?q").pathExtension(), "gz");
  EXPECT_EQ(u("http://a/b/dir/").lastPathComponent(), "dir");
  // A root path yields "/" as its last component, and an empty path yields "".
  EXPECT_EQ(u("http://a/").lastPathComponent(), "/");
  EXPECT_EQ(u("http://a").lastPathComponent(), "");
  // A leading dot alone does not start an extension.
  EXPECT_EQ(u("http://a/.profile").pathExtension(), "");
  EXPECT_EQ(u("http://a/noext").pathExtension(), "");
  // The resource specifier is everything after "scheme:", or the whole text when there is no
  // scheme.
  EXPECT_EQ(u("http://a/b?c#d").resourceSpecifier(), "//a/b?c#d");
  EXPECT_EQ(u("mailto:x@y").resourceSpecifier(), "x@y");
  EXPECT_EQ(u("rel/x").resourceSpecifier(), "rel/x");
  // The scheme check ignores case, and a host named "file" does not count.
  EXPECT_TRUE(u("FILE:///x").isFileURL());
  EXPECT_FALSE(u("http://file/").isFileURL());
  EXPECT_FALSE(u("/file").isFileURL());
  EXPECT_EQ(u("http://a/b"), u("http://a/b"));
  // Equality compares the URL text, so a change in the scheme's case makes two URLs unequal.
  EXPECT_FALSE(u("http://a/b") == u("HTTP://a/b"));
}

TEST(URLTest, AppendingPathComponent) {
  struct Case {
    const char* base;
    const char* component;
    const char* expected;
  } cases[] = {
      {"http://a/b", "c", "http://a/b/c"},
      {"http://a/b/", "c", "http://a/b/c"},
      {"http://a", "c", "http://a/c"},
      {"http://a/b?q=1#f", "c d", "http://a/b/c%20d?q=1#f"},
      {"http://a/b", "x?y#z%", "http://a/b/x%3Fy%23z%25"},
      {"http://a/b", "\xE4\xB8\xAD/e", "http://a/b/%E4%B8%AD/e"},
  };
  // The component is escaped for a path: space, "?", "#" and "%" become escapes and non-ASCII
  // bytes are escaped one by one. "/" stays, so one component can add several segments. A trailing
  // "/" on the base is not doubled, and the query and fragment stay after the new path.
  for (const auto& c : cases)
    EXPECT_EQ(URL::parse(c.base)->URLByAppendingPathComponent(c.component).absoluteString(), c.expected)
        << c.base;
}

TEST(URLTest, AppendingQueryItem) {
  struct Case {
    const char* base;
    const char* expected;  // with token = "a b&c=d/+#"
  } cases[] = {
      {"http://gw/login", "http://gw/login?token=a%20b%26c%3Dd%2F%2B%23"},
      {"http://gw/login?", "http://gw/login?token=a%20b%26c%3Dd%2F%2B%23"},
      {"http://gw/login?res=1", "http://gw/login?res=1&token=a%20b%26c%3Dd%2F%2B%23"},
      {"http://gw/login?res=1&", "http://gw/login?res=1&token=a%20b%26c%3Dd%2F%2B%23"},
      {"http://gw/login#top", "http://gw/login?token=a%20b%26c%3Dd%2F%2B%23#top"},
      {"http://gw/login?res=1#a?b", "http://gw/login?res=1&token=a%20b%26c%3Dd%2F%2B%23#a?b"},
      {"http://gw", "http://gw?token=a%20b%26c%3Dd%2F%2B%23"},
      {"/login", "/login?token=a%20b%26c%3Dd%2F%2B%23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // The value is escaped for a query, so space, "&", "=", "/", "+" and "#" all become escapes.
    // "&" is added only when a non-empty query does not already end with one. The item goes before
    // any fragment, even a fragment holding "?".
    const URL url = URL::parse(c.base)->URLByAppendingQueryItem("token", "a b&c=d/+#");
    EXPECT_EQ(url.absoluteString(), c.expected);
    ASSERT_TRUE(url.query());
    // rfind locates the appended item even when an earlier query comes before it.
    EXPECT_EQ(url.query()->substr(url.query()->rfind("token=")), "token=a%20b%26c%3Dd%2F%2B%23");
  }
}

TEST(URLTest, FileURLs) {
  // fileURL() escapes the space and "#" of the file path, and path() decodes them again.
  URL f = URL::fileURL("/tmp/a b/c#1.txt");
  EXPECT_EQ(f.absoluteString(), "file:///tmp/a%20b/c%231.txt");
  EXPECT_TRUE(f.isFileURL());
  EXPECT_EQ(f.path(), "/tmp/a b/c#1.txt");
  URL rel = URL::fileURL("x.txt");
  // A relative file path is made absolute.
  EXPECT_TRUE(hasPrefix(rel.path(), "/"));
  EXPECT_EQ(rel.lastPathComponent(), "x.txt");
}

// The reference resolution examples of RFC 3986 section 5.4, base "http://a/b/c/d;p?q".
TEST(URLTest, ResolvesReferences) {
  const URL base = *URL::parse("http://a/b/c/d;p?q");
  struct Case {
    const char* reference;
    const char* expected;
  } cases[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  // Every reference must resolve. Query and fragment parts keep their dot segments, since only the
  // path is normalized.
  for (const auto& c : cases) {
    std::optional<URL> r = URL::resolve(base, c.reference);
    ASSERT_TRUE(r) << c.reference;
    EXPECT_EQ(r->absoluteString(), c.expected) << c.reference;
  }
}

TEST(URLTest, ResolveEdges) {
  // A redirect to another host and a reference with dot segments under a scheme.
  const URL base = *URL::parse("http://portal:8080/login?x");
  // Dot segments are removed even in an absolute reference, so "a/../b" becomes "b".
  EXPECT_EQ(URL::resolve(base, "https://h/a/../b")->absoluteString(), "https://h/b");
  EXPECT_EQ(URL::resolve(base, "ok")->absoluteString(), "http://portal:8080/ok");
  EXPECT_EQ(URL::resolve(*URL::parse("http://h"), "x")->absoluteString(), "http://h/x");
  // A reference that would not parse gives nullopt, and so does resolving against a base without a
  // scheme.
  EXPECT_EQ(URL::resolve(base, "bad path"), std::nullopt);
  EXPECT_EQ(URL::resolve(*URL::parse("/relative"), "x"), std::nullopt);
  // A path that would read as an authority keeps a "/." in front.
  std::optional<URL> r = URL::resolve(*URL::parse("a:/b/c"), "..//x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->absoluteString(), "a:/.//x");
  EXPECT_EQ(r->host(), "");
}

TEST(URLTest, SameOriginIsSchemeHostAndPort) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://h/a", "http://h:80/b?q#f", true},
      {"HTTP://H/", "http://h/", true},
      {"https://h/", "https://h:443/x", true},
      {"http://h/", "https://h/", false},
      {"http://h/", "http://h:8081/", false},
      {"http://h:8081/", "http://h:8081/x", true},
      {"http://h/", "ftp://h/", false},
      {"ftp://h/", "ftp://h:21/", false},  // no default port for other schemes
      {"http://h/", "http://h.evil/", false},
      {"http://u:p@h/", "http://h/", true},
      {"data:text/html,x", "data:text/html,x", false},  // no host: no origin
      {"mailto:a@h", "http://h/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // Scheme and host compare without case, and port 80 for http and 443 for https count as equal
    // to no port. User info is ignored, and a URL without a host is never same-origin, not even
    // with itself.
    EXPECT_EQ(sameOrigin(*URL::parse(c.a), *URL::parse(c.b)), c.same);
    // Reversing the arguments must give the same answer.
    EXPECT_EQ(sameOrigin(*URL::parse(c.b), *URL::parse(c.a)), c.same);
  }
}

// An answer is read by whole fields: a name inside another ("error" in "xerror") is another field, the
// first of a name is the one read, and a name is what it decodes to.
TEST(URLFieldsTest, ReadsWholeFieldsFirstOfEachName) {
  const struct {
    const char* address;
    const char* name;
    std::optional<std::string> value;  // of the first field of that name; none when there is none
  } cases[] = {
      {"https://h/cb?xerror=1&error=access_denied", "error", "access_denied"},
      {"https://h/cb?xerror=1&error_codes=2", "error", std::nullopt},
      {"https://h/cb?error_code=1", "error", std::nullopt},
      {"https://h/cb?a=1&error=first&error=second", "error", "first"},
      {"https://h/cb?%65rror=encoded", "error", "encoded"},
      {"https://h/cb?err%6Fr%3D=x", "error=", "x"},
      {"https://h/cb?e%72ror", "error", ""},
      {"https://h/cb?error=&x=1", "error", ""},
      {"https://h/cb?a=%E4%BD%A0+b%26c", "a", "你+b&c"},
      {"https://h/cb?t=a=b==", "t", "a=b=="},
      {"https://h/cb?x=1#error=frag", "error", "frag"},
      {"https://h/cb?error=query#error=frag", "error", "query"},
      {"https://h/cb#x=1?error=in-the-fragment", "error", std::nullopt},
      {"https://h/cb#x=1&error=2?y", "error", "2?y"},
      {"https://h/cb?&&error=1&&", "error", "1"},
      {"https://h/cb/error=path", "error", std::nullopt},
      {"not a url?error=still read", "error", "still read"},
      {"https://h/cb?ERROR=case", "error", std::nullopt},
      {"https://h/cb?error=%zz", "error", "%zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + c.name);
    const URLFields fields = fieldsOfAddress(c.address);
    // Names are decoded, then matched whole and with case, so "xerror", "error_codes" and "ERROR"
    // do not match. Query fields come before fragment fields. Fields split only on "&", so a "?"
    // inside a fragment value stays in the value, and a value that does not decode is kept as
    // written.
    const URLField* field = firstField(fields, c.name);
    ASSERT_EQ(field != nullptr, c.value.has_value());
    if (field) {
      EXPECT_EQ(field->value, *c.value);
    }
  }
  // The second argument lists the separators, here "&" and ";". The four fields show an
  // undecodable value kept raw with decoded false, a name without "=" having no value, and "=d"
  // giving an empty name.
  const URLFields fields = fieldsOf("Id=7;b=%zz&c&=d", "&;");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(firstField(fields, "id"), nullptr);
  // A true third argument compares names without case.
  ASSERT_TRUE(firstField(fields, "id", true));
  EXPECT_EQ(firstField(fields, "id", true)->value, "7");
  EXPECT_FALSE(fields[1].decoded);
  EXPECT_EQ(fields[1].rawValue, "%zz");
  EXPECT_TRUE(fields[2].decoded);
  EXPECT_FALSE(fields[2].hasValue);
  EXPECT_TRUE(fields[3].hasValue);
  EXPECT_EQ(fields[3].name, "");
  EXPECT_EQ(fields[3].value, "d");

  // firstOfEachName keeps the first field for each decoded name, in order of appearance. So
  // "%61=3" counts as a repeat of "a", and "b" keeps its first, valueless form.
  const URLFields firsts = firstOfEachName(fieldsOf("a=1&b&a=2&%61=3&b=4&c="));
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_EQ(firsts[0].value, "1");
  EXPECT_FALSE(firsts[1].hasValue);
  EXPECT_EQ(firsts[2].name, "c");
  // Names in any case: the first of "A" and "a" is the one kept, under its own spelling.
  const URLFields anyCase = firstOfEachName(fieldsOf("A=1&b=2&a=3&B=4&c"), true);
  ASSERT_EQ(anyCase.size(), 3u);
  EXPECT_EQ(anyCase[0].name, "A");
  EXPECT_EQ(anyCase[0].value, "1");
  EXPECT_EQ(anyCase[1].value, "2");
  EXPECT_EQ(anyCase[2].name, "c");

  // The query runs from the first "?" to the first "#", and the fragment is everything after that
  // "#", including any later "?" and "#".
  const AddressTail tail = tailOfAddress("a?b#c?d#e");
  EXPECT_EQ(tail.query, "b");
  EXPECT_EQ(tail.fragment, "c?d#e");
  // A "?" after the "#" starts no query.
  EXPECT_EQ(tailOfAddress("a#b?c").query, std::nullopt);
}

TEST(URLTest, ParsingIsLinear) {
  // Long inputs of the kinds that make naive parsers quadratic: many dot segments, colons,
  // brackets and escapes. A deadline far above the linear cost catches quadratic behaviour.
  std::string dots;
  for (int i = 0; i < 200000; ++i) dots += "../a/";
  std::string colons = "http://[" + std::string(400000, ':') + "]/";
  std::string escapes = "http://a/";
  for (int i = 0; i < 200000; ++i) escapes += "%41";
  auto start = std::chrono::steady_clock::now();
  const URL base = *URL::parse("http://a/b/c");
  EXPECT_TRUE(URL::resolve(base, dots));
  // The run of colons is not a valid IPv6 literal and must be rejected within the same time limit.
  EXPECT_FALSE(URL::parse(colons));
  // Each "%41" decodes to one byte, so 200000 escapes plus the leading "/" give 200001.
  EXPECT_EQ(URL::parse(escapes)->path().size(), 200001u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace base
