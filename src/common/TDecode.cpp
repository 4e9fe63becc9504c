/*
 * Encodes and decodes Base64 with one alphabet, from which the decode table is built at compile
 * time so both directions agree; hashes text with MD5 through OpenSSL's EVP interface; and has
 * SIGPIPE ignored while the network is up. NETSTARTUP saves the previous SIGPIPE action in
 * file-scope state and NETCLEANUP puts it back.
 */
#include "common/TDecode.h"

#include <openssl/evp.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character; outside the alphabet it is 0.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kDecodeTable = MakeDecodeTable();

bool netStarted = false;
struct sigaction savedPipeAction;

}  // namespace

std::string TDecode::Encode64(std::string_view bytes, int lineLength) {
  std::string out;
  const std::size_t n = bytes.size();
  // Four characters per 3-byte group, plus two for each possible line break.
  out.reserve((n + 2) / 3 * 4 + (lineLength > 0 ? (n / lineLength + 1) * 2 : 0));
  auto byteAt = [&](std::size_t i) -> std::uint32_t {
    return i < n ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  std::size_t sinceBreak = 0;
  for (std::size_t i = 0; i < n; i += 3) {
    const std::uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    const std::size_t have = std::min<std::size_t>(3, n - i);
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    // One input byte left gives two characters and "=="; two give three and "=".
    out += have > 1 ? kAlphabet[group >> 6 & 0x3F] : '=';
    out += have > 2 ? kAlphabet[group & 0x3F] : '=';
    sinceBreak += have;
    // `sinceBreak` counts input bytes, and no break follows the last group, so the output never
    // ends in CR LF.
    if (lineLength > 0 && sinceBreak >= static_cast<std::size_t>(lineLength) && i + 3 < n) {
      out += "\r\n";
      sinceBreak = 0;
    }
  }
  return out;
}

std::string TDecode::Decode64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding yields nothing; line breaks are skipped so that our own
    // multi-line output reads back.
    if (c == '=' || c == '\r' || c == '\n') continue;
    // Only the last 24 bits are kept, which is enough because fewer than 8 unread bits remain
    // after each step. Example: values 19 and 16 give 12 bits, one byte (19 << 6 | 16) >> 4 = 77,
    // and 4 bits that are dropped at the end.
    bits = (bits << 6 | kDecodeTable[static_cast<unsigned char>(c)]) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

std::string MD5HEX(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // On failure the result is empty; otherwise MD5's 16 bytes give 32 digits.
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

bool NETSTARTUP() {
  // A second call changes nothing, so `savedPipeAction` keeps what was in place before the first.
  if (netStarted) return true;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // On failure `netStarted` stays false and NETCLEANUP does nothing.
  if (sigaction(SIGPIPE, &ignore, &savedPipeAction) != 0) return false;
  netStarted = true;
  return true;
}

void NETCLEANUP() {
  if (!netStarted) return;
  sigaction(SIGPIPE, &savedPipeAction, nullptr);
  netStarted = false;
}
