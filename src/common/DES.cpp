#include "common/DES.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

// The low-level DES calls are deprecated in OpenSSL 3 but need no provider to
// be loaded; the stored values were written with plain single DES, so that is
// what we must speak.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

namespace {

constexpr std::size_t kBlock = 8;
constexpr std::size_t kPrefix = 4;
constexpr std::size_t kMaxText = 9999;
constexpr char kPad = '0';

struct Keys {
  std::string defaultKey;
  std::string secondKey;  // derived, 8 binary bytes
};

std::mutex keysMutex;
Keys keys;

void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// A key text made ready for DES: padded with "0" to 8 bytes, cut to 8, parity
// set. The schedule is wiped when the key goes out of scope.
class DesKey {
 public:
  explicit DesKey(std::string_view text) {
    DES_cblock raw;
    std::memset(raw, kPad, sizeof raw);
    std::memcpy(raw, text.data(), std::min(text.size(), sizeof raw));
    DES_set_odd_parity(&raw);
    DES_set_key_unchecked(&raw, &schedule_);
    OPENSSL_cleanse(raw, sizeof raw);
  }
  ~DesKey() { OPENSSL_cleanse(&schedule_, sizeof schedule_); }
  DesKey(const DesKey&) = delete;
  DesKey& operator=(const DesKey&) = delete;

  void Encrypt(unsigned char* block) { Run(block, DES_ENCRYPT); }
  void Decrypt(unsigned char* block) { Run(block, DES_DECRYPT); }

 private:
  void Run(unsigned char* block, int direction) {
    DES_cblock out;
    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block), &out, &schedule_, direction);
    std::memcpy(block, out, kBlock);
    OPENSSL_cleanse(out, sizeof out);
  }

  DES_key_schedule schedule_;
};

unsigned char* Bytes(std::string& s, std::size_t offset) {
  return reinterpret_cast<unsigned char*>(s.data() + offset);
}

std::string CurrentDefaultKey() {
  std::lock_guard lock(keysMutex);
  return keys.defaultKey;
}

std::string CurrentSecondKey() {
  std::lock_guard lock(keysMutex);
  return keys.secondKey;
}

// The first key falls back to the configured default; a key given but empty
// is refused rather than padded into "00000000".
std::optional<std::string> ResolveFirstKey(std::optional<std::string_view> key) {
  std::string k = key ? std::string(*key) : CurrentDefaultKey();
  if (k.empty()) return std::nullopt;
  return k;
}

// Length prefix: leading blanks, then at least one digit, over 4 characters.
std::optional<std::size_t> ParsePrefix(std::string_view text) {
  if (text.size() < kPrefix) return std::nullopt;
  std::size_t i = 0;
  while (i < kPrefix && text[i] == ' ') ++i;
  if (i == kPrefix) return std::nullopt;
  std::size_t n = 0;
  for (; i < kPrefix; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  return n;
}

std::size_t PaddedLength(std::size_t n) {
  return (n + kBlock - 1) / kBlock * kBlock;
}

std::string OneBlock(std::string_view block, std::string_view key, bool encrypt) {
  if (block.size() != kBlock || key.empty()) return {};
  std::string out(block);
  DesKey k(key);
  if (encrypt)
    k.Encrypt(Bytes(out, 0));
  else
    k.Decrypt(Bytes(out, 0));
  return out;
}

}  // namespace

void DESSETKEYS(std::string_view defaultKey, std::string_view secondKeySeed) {
  // The second key is the second cipher block of the seed under the default key.
  std::string second;
  if (!defaultKey.empty() && !secondKeySeed.empty()) {
    if (auto enc = DESENCRYPT(secondKeySeed, defaultKey)) {
      second = enc->substr(enc->size() - kBlock);
      Wipe(*enc);
    }
  }
  std::lock_guard lock(keysMutex);
  Wipe(keys.defaultKey);
  Wipe(keys.secondKey);
  keys.defaultKey = std::string(defaultKey);
  keys.secondKey = std::move(second);
}

void DESCLEARKEYS() {
  std::lock_guard lock(keysMutex);
  Wipe(keys.defaultKey);
  Wipe(keys.secondKey);
}

bool DESHASKEYS() {
  std::lock_guard lock(keysMutex);
  return !keys.defaultKey.empty();
}

std::string CX_DESENCRYPT(std::string_view block, std::string_view key) {
  return OneBlock(block, key, true);
}

std::string CX_DESDECRYPT(std::string_view block, std::string_view key) {
  return OneBlock(block, key, false);
}

std::optional<std::string> DESENCRYPT(std::string_view text, std::optional<std::string_view> key,
                                      std::optional<std::string_view> key2) {
  // A longer text would overflow the 4-character prefix and never read back.
  if (text.size() > kMaxText) return std::nullopt;
  if (key2 && key2->empty()) return std::nullopt;
  auto k1Text = ResolveFirstKey(key);
  if (!k1Text) return std::nullopt;

  char prefix[kPrefix + 1];
  std::snprintf(prefix, sizeof prefix, "%4zu", text.size());
  std::string out;
  out.reserve(PaddedLength(kPrefix + text.size()));
  out.append(prefix, kPrefix);
  out.append(text);
  out.resize(PaddedLength(out.size()), kPad);

  DesKey k1(*k1Text);
  Wipe(*k1Text);
  std::optional<DesKey> k2;
  if (key2) k2.emplace(*key2);
  for (std::size_t i = 0; i < out.size(); i += kBlock) {
    k1.Encrypt(Bytes(out, i));
    if (k2) k2->Encrypt(Bytes(out, i));
  }
  return out;
}

std::optional<std::string> DESDECRYPT(std::string_view bytes, std::optional<std::string_view> key,
                                      std::optional<std::string_view> key2) {
  if (bytes.empty() || bytes.size() % kBlock != 0) return std::nullopt;
  if (key2 && key2->empty()) return std::nullopt;
  auto k1Text = ResolveFirstKey(key);
  if (!k1Text) return std::nullopt;

  std::string plain(bytes);
  DesKey k1(*k1Text);
  Wipe(*k1Text);
  std::optional<DesKey> k2;
  if (key2) k2.emplace(*key2);
  for (std::size_t i = 0; i < plain.size(); i += kBlock) {
    if (k2) k2->Decrypt(Bytes(plain, i));
    k1.Decrypt(Bytes(plain, i));
  }

  // A wrong key or damaged bytes show up as a missing prefix, a length that
  // does not fit, or padding that is not ours; none of it is a plain text.
  auto n = ParsePrefix(plain);
  bool ok = n && PaddedLength(kPrefix + *n) == plain.size() &&
            std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(kPrefix + *n), plain.end(),
                        [](char c) { return c == kPad; });
  std::optional<std::string> result;
  if (ok) result = plain.substr(kPrefix, *n);
  Wipe(plain);
  return result;
}

std::optional<std::string> DESWRAP(std::string_view text, int form) {
  if (form == 0) return std::string(text);
  std::optional<std::string> enc;
  char tag = '^';
  if (form == 2) {
    std::string second = CurrentSecondKey();
    if (second.empty()) return std::nullopt;
    enc = DESENCRYPT(text, second);
    Wipe(second);
    tag = '%';
  } else {
    enc = DESENCRYPT(text);
  }
  if (!enc) return std::nullopt;
  return tag + *enc;
}

std::optional<std::string> DESUNWRAP(std::string_view text) {
  if (text.empty() || (text[0] != '^' && text[0] != '%')) return std::string(text);
  std::string_view rest = text.substr(1);
  if (text[0] == '^') return DESDECRYPT(rest);
  std::string second = CurrentSecondKey();
  if (second.empty()) return std::nullopt;
  auto plain = DESDECRYPT(rest, second);
  Wipe(second);
  return plain;
}

#pragma GCC diagnostic pop
