/*
 * Table tests for SplitHostPort, ParseIP with IsLoopback, and ParseCIDR; each case gives the
 * input, whether it parses, and the expected parts or flags.
 */
#include "base/netaddr.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SplitHostPort, Table) {
  struct Case {
    const char* in;
    bool ok;
    const char* host;
    const char* port;
  };
  // Brackets are stripped without checking their content, so a zone ("%eth0") or a name stays in
  // the host; the failures cover missing or extra colons and each misplaced bracket, including one
  // in the port.
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", "8080"},
      {"localhost:9000", true, "localhost", "9000"},
      {"[::1]:8080", true, "::1", "8080"},
      {"[fe80::1%eth0]:80", true, "fe80::1%eth0", "80"},
      {":8080", true, "", "8080"},
      {"h:", true, "h", ""},
      {":", true, "", ""},
      {"[]:1", true, "", "1"},
      {"h:http", true, "h", "http"},
      {"[localhost]:80", true, "localhost", "80"},
      {"8080", false, "", ""},
      {"", false, "", ""},
      {"a:b:c", false, "", ""},
      {"::1:8080", false, "", ""},
      {"[::1]", false, "", ""},
      {"[::1]8080", false, "", ""},
      {"[::1]:80:90", false, "", ""},
      {"[::1:8080", false, "", ""},
      {"::1]:8080", false, "", ""},
      {"h]:80", false, "", ""},
      {"[h:80", false, "", ""},
      {"a[b:80", false, "", ""},
      {"[a[b]:80", false, "", ""},
      {"[a]]:80", false, "", ""},
      {"h:8]0", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = SplitHostPort(c.in);
    // ASSERT ends the test at the first case whose success differs, before r is dereferenced.
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r->first, c.host) << c.in;
      EXPECT_EQ(r->second, c.port) << c.in;
    }
  }
}

TEST(ParseIP, LiteralsAndLoopback) {
  struct Case {
    const char* in;
    bool ok;
    bool v6;
    bool loopback;
  };
  // Loopback covers all of 127/8, ::1 in either spelling and IPv4-mapped 127 addresses, but not
  // ::2 or a mapped 10.x; the failures hold inet_pton's rules: no names, brackets, zones, spaces
  // or octets past 255.
  const Case cases[] = {
      {"127.0.0.1", true, false, true},
      {"127.255.3.4", true, false, true},
      {"128.0.0.1", true, false, false},
      {"0.0.0.0", true, false, false},
      {"10.1.2.3", true, false, false},
      {"::1", true, true, true},
      {"0:0:0:0:0:0:0:1", true, true, true},
      {"::", true, true, false},
      {"::2", true, true, false},
      {"::ffff:127.0.0.1", true, true, true},
      {"::ffff:10.0.0.1", true, true, false},
      {"2001:db8::1", true, true, false},
      {"localhost", false, false, false},
      {"", false, false, false},
      {"127.0.0", false, false, false},
      {"127.0.0.1.2", false, false, false},
      {"127.0.0.256", false, false, false},
      {"127.000.0.1", false, false, false},
      {" 127.0.0.1", false, false, false},
      {"[::1]", false, false, false},
      {"::1%lo", false, false, false},
      {"1::2::3", false, false, false},
  };
  for (const auto& c : cases) {
    auto ip = ParseIP(c.in);
    ASSERT_EQ(ip.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(ip->v6, c.v6) << c.in;
      EXPECT_EQ(IsLoopback(*ip), c.loopback) << c.in;
    }
  }
  // An embedded NUL is refused before inet_pton sees the copy, whose C string would end at the NUL
  // and leave a valid 127.0.0.1.
  EXPECT_FALSE(ParseIP(std::string_view("127.0.0.1\0", 10)).has_value());
}

TEST(ParseCIDR, Table) {
  struct Case {
    const char* in;
    bool ok;
  };
  // Leading zeros in the prefix pass, signs and spaces do not; the twenty-digit prefix checks that
  // the bound stops counting before overflow, and a second slash lands in the prefix as a
  // non-digit.
  const Case cases[] = {
      {"10.0.0.0/8", true},         {"192.168.1.0/24", true},
      {"0.0.0.0/0", true},          {"1.2.3.4/32", true},
      {"10.0.0.0/08", true},        {"::/0", true},
      {"2001:db8::/32", true},      {"::1/128", true},
      {"::ffff:1.2.3.4/100", true}, {"1.2.3.4/33", false},
      {"::1/129", false},           {"10.0.0.1", false},
      {"10.0.0.0/", false},         {"/8", false},
      {"10.0.0.0/+8", false},       {"10.0.0.0/-1", false},
      {"10.0.0.0/8 ", false},       {" 10.0.0.0/8", false},
      {"10.0.0.0/8/8", false},      {"10.0.0.0/99999999999999999999", false},
      {"example.com/8", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCIDR(c.in), c.ok) << c.in;
}

}  // namespace
}  // namespace base
