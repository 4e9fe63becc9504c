/*
 * Checks Base64 encoding and decoding against known vectors, every byte value, lenient input and
 * line breaking, then MD5 hex digests. It then tests NETSTARTUP and NETCLEANUP, which are shown
 * setting SIGPIPE to be ignored and later restoring the handler that was in place before the first
 * start. The NetStartup fixture installs a recognisable handler, so the restore can be checked.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/TDecode.h"

namespace {

TEST(Base64, StandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TDecode().Encode64(c.bytes), c.text);
    EXPECT_EQ(TDecode().Decode64(c.text), c.bytes);
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t n : {255u, 256u}) {  // both paddings
    const std::string part = bytes.substr(0, n);
    const std::string text = TDecode::Encode64(part);
    // 255 bytes split into 85 three-byte groups with no padding, giving 340 characters. 256 bytes
    // leave one byte over, padded with "==", for 344 characters.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(TDecode::Decode64(text), part);
  }
}

TEST(Base64, LenientDecoding) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Zm9v!mFy", std::string("foo\x02\x61\x72", 6)},  // "!" counts as "A"
      {"Zm9v AmFy",
       std::string("foo\x00\x09\x85", 6)},  // blank as "A"; a lone last 6 bits give nothing
      {"YQ", "a"},                          // missing padding
      {"Y", ""},
      {"====", ""},
      {"Zm9v\r\nYmFy", "foobar"},  // line breaks of our own encoder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Decoding does not fail: characters such as "!" or a blank count as "A", CR and LF are
    // skipped, and padding may be missing. A final group too short for a whole byte is dropped.
    EXPECT_EQ(TDecode::Decode64(c.text), c.bytes);
  }
}

TEST(Base64, LineLength) {
  struct Case {
    std::string bytes;
    int lineLength;
    const char* text;
  } cases[] = {
      {"foobarfoobar", 6, "Zm9vYmFy\r\nZm9vYmFy"},  // no break after the last line
      {"foobarfoo", 4, "Zm9vYmFy\r\nZm9v"},         // rounded up to whole groups
      {"foobar", 0, "Zm9vYmFy"},
      {"foobar", -3, "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The line length counts input bytes and is rounded up to whole 3-byte groups, so 4 acts as 6
    // and yields 8 characters a line. Zero or less means no breaks.
    const std::string text = TDecode::Encode64(c.bytes, c.lineLength);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(TDecode::Decode64(text), c.bytes);
  }
  const std::string long114(114, 'x');
  // 57 bytes encode to exactly 76 characters, so 114 bytes give two full lines joined by one CRLF.
  const std::string text = TDecode::Encode64(long114, 57);
  ASSERT_EQ(text.size(), 76u + 2 + 76);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
}

TEST(Md5, Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MD5HEX(c.text), c.digest);
  }
  EXPECT_EQ(MD5HEX(std::string("a\0b", 3)), MD5HEX(std::string("a\0b", 3)));
  EXPECT_NE(MD5HEX(std::string("a\0b", 3)), MD5HEX("a"));  // no stop at a zero byte
}

// Does nothing; it only gives SIGPIPE a disposition the tests can recognise.
void MarkerHandler(int) {}

// Passing nullptr as the new action reads the current SIGPIPE disposition without changing it.
sighandler_t PipeDisposition() {
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  return now.sa_handler;
}

// Installs a known SIGPIPE handler for the test and puts back the old one.
class NetStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    struct sigaction marker {};
    marker.sa_handler = MarkerHandler;
    sigemptyset(&marker.sa_mask);
    sigaction(SIGPIPE, &marker, &saved_);
  }
  void TearDown() override {
    // Cleanup runs before the old handler is put back, so a test that stops midway still leaves
    // SIGPIPE as it found it.
    NETCLEANUP();
    sigaction(SIGPIPE, &saved_, nullptr);
  }
  struct sigaction saved_ {};
};

TEST_F(NetStartup, BrokenPeerGivesAnErrorAndCleanupRestores) {
  ASSERT_TRUE(NETSTARTUP());
  EXPECT_EQ(PipeDisposition(), SIG_IGN);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  // With SIGPIPE ignored, writing to a pipe whose read end is closed fails with EPIPE instead of
  // ending the process.
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);

  EXPECT_TRUE(NETSTARTUP());  // a second start keeps what the first one saved
  NETCLEANUP();
  // Cleanup restores the marker, not SIG_IGN, which shows that the second start did not overwrite
  // the saved handler.
  EXPECT_EQ(PipeDisposition(), &MarkerHandler);
}

TEST_F(NetStartup, CleanupWithoutStartTouchesNothing) {
  // With no start there is nothing saved, so cleanup leaves the marker in place.
  NETCLEANUP();
  EXPECT_EQ(PipeDisposition(), &MarkerHandler);
}

}  // namespace
