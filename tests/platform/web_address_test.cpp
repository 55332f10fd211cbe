// Opening a web address: only http(s) addresses reach the opener, as one
// argument, without a shell.

#include "platform/web_address.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/temp_dir.hpp"

namespace quorindel::platform {
namespace {

TEST(WebAddress, OnlyPlainHttpAddressesAreOpenable) {
  struct Case {
    const char* address;
    bool openable;
  };
  // Characters special to a shell, as in "$(id)", are accepted because no shell sees the address;
  // blanks and control characters are not, nor is a scheme without a host.
  const Case cases[] = {
      {"https://example.org/support?a=1&b=$(id)", true},
      {"HTTP://example.org", true},
      {"https://", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"/home/user/file.html", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_web_address(c.address), c.openable) << c.address;
  // /bin/true would start without trouble, so the error can only come from the address check, made
  // before the opener is run.
  EXPECT_EQ(open_web_address("file:///etc/passwd", "/bin/true"), "Not a web address: file:///etc/passwd");
}

TEST(WebAddress, TheOpenerGetsTheAddressAsOneArgument) {
#ifdef _WIN32
  GTEST_SKIP() << "the opener here is a shell script; Windows starts an opener through CreateProcessW, "
                  "whose one-argument quoting the Windows suite checks";
#else
  testing::TempDir dir;
  const auto record = dir / "argv.txt";
  // The script prints the argument count and then each argument, each followed by "|". It writes
  // to a temporary name and renames it, so the polling loop below cannot see the record half
  // written.
  const auto opener = dir.write("opener.sh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" +
                                                 record.string() + "\"\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  // A shell would split this at ';' and '&' and run the $(...) part; arriving unchanged with a
  // count of 1 shows that none took part.
  const std::string address = "https://example.org/x?q='a;b'&c=$(touch%20/tmp/nope)";
  EXPECT_EQ(open_web_address(address, opener.string()), std::nullopt);
  // The opener is not waited for: poll for its record.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1|" + address + "|");

  // Although the opener is not waited for, a failure to start it still comes back to the caller as
  // the system's error text.
  const auto missing = open_web_address("https://example.org", (dir / "no-such-opener").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, "No such file or directory");
#endif
}

}  // namespace
}  // namespace quorindel::platform
