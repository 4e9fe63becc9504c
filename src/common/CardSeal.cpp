/*
 * Seals card fields with AES-256-GCM under a 32-byte key read as 64 hex digits from the first Key=
 * of the [Settings] section of the program's secrets file. The context text is bound in as
 * additional authenticated data, so a value opens only under the same context. CARDUNSEAL accepts
 * three stored forms: sealed values, DES-wrapped values (raw or hex-coded) and clear text.
 * CARDSEALSTORED builds on it to turn any of these forms into a sealed one. Keys and clear texts
 * are wiped with OPENSSL_cleanse once they have been used.
 */
#include "common/CardSeal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/DES.h"
#include "common/Globals.h"
#include "common/MiscProc.h"

namespace {

// A 32-byte key selects AES-256, and both seal and unseal use a 12-byte nonce and a 16-byte tag.
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

// Even length is required because HEXTOBIN turns each pair into one byte; an empty text is not
// hex, so an empty stored value stays clear in CARDUNSEAL.
bool IsHex(std::string_view s) {
  return !s.empty() && s.size() % 2 == 0 && std::all_of(s.begin(), s.end(), [](char ch) {
           return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
         });
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; });
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The value of [Settings] Key= of the secrets file. A small reader of its
// own: this library sits below the shell's INI class, and the file is ours.
std::optional<std::string> ReadKeyHex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line, section;
  std::optional<std::string> found;
  int lines = 0;
  // Reading stops before the ten-thousandth line, and section and key names are matched without
  // regard to case.
  while (std::getline(in, line) && ++lines < 10000) {
    std::string t = ALLTRIM(line);
    // This strips a carriage return left by CRLF line ends, then trims what remains.
    if (!t.empty() && t.back() == '\r') t = ALLTRIM(t.substr(0, t.size() - 1));
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // A '[' line without a ']' clears the section, so the keys that follow it are ignored.
      section = close == std::string::npos ? "" : ALLTRIM(t.substr(1, close - 1));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos || !SameNoCase(section, "Settings")) continue;
    if (SameNoCase(ALLTRIM(t.substr(0, eq)), "Key") && !found) found = ALLTRIM(t.substr(eq + 1));
  }
  return found;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* U(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

std::optional<std::string> GCMSEAL(std::string_view key, std::string_view plain,
                                   std::string_view context) {
  if (key.size() != kKeyLen) return std::nullopt;
  unsigned char nonce[kNonceLen];
  // Each seal gets a fresh random nonce; if the generator fails, nothing is sealed.
  if (RAND_bytes(nonce, kNonceLen) != 1) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // GCM ciphertext is as long as the plain text, and the tag is written straight after it, so the
  // buffer holds both.
  std::string out(plain.size() + kTagLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0, fin = 0, aadLen = 0;
  // An empty context adds no authenticated data; any failing step returns nothing.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key.data()), nonce) != 1 ||
      (!context.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &aadLen, U(context.data()),
                                             static_cast<int>(context.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), o, &len, U(plain.data()), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, o + len + fin) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + fin) + kTagLen);
  // The stored form is the prefix, then the nonce in 24 hex digits, then ciphertext and tag: a
  // 16-digit card number gives 24 + 64 = 88 hex digits after the prefix.
  return std::string(kCardSealPrefix) +
         BINTOHEX(std::string_view(reinterpret_cast<const char*>(nonce), kNonceLen)) +
         BINTOHEX(out);
}

std::optional<std::string> GCMUNSEAL(std::string_view key, std::string_view stored,
                                     std::string_view context) {
  if (key.size() != kKeyLen || !CARDISSEALED(stored)) return std::nullopt;
  std::string_view hex = stored.substr(std::strlen(kCardSealPrefix));
  // There must be at least 56 hex digits, enough for the nonce and the tag alone.
  if (!IsHex(hex) || hex.size() < 2 * (kNonceLen + kTagLen)) return std::nullopt;
  const std::string raw = HEXTOBIN(hex);
  if (raw.size() < kNonceLen + kTagLen) return std::nullopt;
  const auto* p = U(raw.data());
  const size_t ctLen = raw.size() - kNonceLen - kTagLen;
  // The bytes are read back as nonce, ciphertext, tag, in GCMSEAL's order.
  std::string tag = raw.substr(kNonceLen + ctLen);
  // The spare byte keeps the buffer non-empty when ctLen is 0; the result is cut to len + fin at
  // the end.
  std::string plain(ctLen + 1, '\0');
  auto* o = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0, aadLen = 0;
  // The expected tag is set before the final step, which fails when the tag, key or context does
  // not match, and the partial clear text is then wiped.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key.data()), p) != 1 ||
      (!context.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &aadLen, U(context.data()),
                                             static_cast<int>(context.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), o, &len, p + kNonceLen, static_cast<int>(ctLen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + len, &fin) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<size_t>(len + fin));
  return plain;
}

// True only when the text begins with the seal prefix.
bool CARDISSEALED(std::string_view stored) { return stored.rfind(kCardSealPrefix, 0) == 0; }

std::optional<std::string> CARDSEALKEY() {
  std::optional<std::string> hex = ReadKeyHex(PROGRAMPATH("CorvantaAdm.secrets"));
  // Any key value that is not exactly 64 hex digits means nothing can be sealed or unsealed.
  if (!hex || hex->size() != 2 * kKeyLen || !IsHex(*hex)) return std::nullopt;
  return HEXTOBIN(*hex);
}

std::optional<std::string> CARDSEAL(std::string_view clear, std::string_view context) {
  // An empty value stays empty rather than being sealed.
  if (clear.empty()) return std::string();
  std::optional<std::string> key = CARDSEALKEY();
  if (!key) return std::nullopt;
  std::optional<std::string> sealed = GCMSEAL(*key, clear, context);
  OPENSSL_cleanse(key->data(), key->size());
  return sealed;
}

std::optional<std::string> CARDUNSEAL(std::string_view stored, std::string_view context) {
  if (CARDISSEALED(stored)) {
    // A card field is short; a longer text is damage, not worth deciphering.
    if (stored.size() > std::strlen(kCardSealPrefix) + 8192) return std::nullopt;
    std::optional<std::string> key = CARDSEALKEY();
    if (!key) return std::nullopt;
    std::optional<std::string> plain = GCMUNSEAL(*key, stored, context);
    OPENSSL_cleanse(key->data(), key->size());
    return plain;
  }
  // A value starting with '^' or '%' is taken as raw DES-wrapped text.
  if (!stored.empty() && (stored[0] == '^' || stored[0] == '%')) return DESUNWRAP(stored);
  // DES bytes kept hex-coded (as settings keep enciphered values). A clear
  // number of only digits may look like hex, so it stays clear unless it
  // really opens; hex with letters that claims a DES tag must open.
  if (IsHex(stored)) {
    std::string bytes = HEXTOBIN(stored);
    if (!bytes.empty() && (bytes[0] == '^' || bytes[0] == '%')) {
      std::optional<std::string> plain = DESUNWRAP(bytes);
      if (plain) return plain;
      if (!AllDigits(stored)) return std::nullopt;
    }
  }
  // Anything else is returned as clear text.
  return std::string(stored);
}

std::optional<std::string> CARDSEALSTORED(std::string_view stored, std::string_view context) {
  std::optional<std::string> clear = CARDUNSEAL(stored, context);
  if (!clear) return std::nullopt;
  // An already sealed value comes back unchanged, but only after it has been shown to open under
  // this context.
  if (CARDISSEALED(stored)) {
    OPENSSL_cleanse(clear->data(), clear->size());
    return std::string(stored);
  }
  std::optional<std::string> sealed = CARDSEAL(*clear, context);
  OPENSSL_cleanse(clear->data(), clear->size());
  return sealed;
}

std::string CARDMASK(std::string_view clear) {
  std::string digits;
  for (char ch : clear)
    if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
  // Short texts (an expiry, a typo) would be shown whole by their last 4.
  if (digits.size() < 12) return "**";
  // For example, "1234 5678 9012 3456" has 16 digits and shows as "**3456".
  return "**" + digits.substr(digits.size() - 4);
}

std::string CARDCONTEXT(std::string_view column, std::string_view merchId) {
  std::string id = ALLTRIM(merchId);
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  // The merchant ID is trimmed and upper-cased, so " ab12 " and "AB12" give the same context.
  return "card:" + std::string(column) + ":" + id;
}
