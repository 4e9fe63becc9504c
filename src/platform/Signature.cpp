/*
 * Signs data and checks signatures with OpenSSL, reading a PEM key file on every call. Ed25519 and
 * Ed448 keys sign the message itself and other keys a SHA-256 digest of it, chosen the same way
 * for signing and for checking. The verify functions chain: SIGVERIFYFILES reads the signature
 * file, SIGVERIFYFILE the data file, and SIGVERIFY does the check. Each failure is reported as a
 * message in the result rather than thrown.
 */
#include "platform/Signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// These deleters let unique_ptr free OpenSSL objects and close the key file on every return path.
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Takes the oldest queued error and clears the rest, so a later message never reports an error
// left over from this one.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

Pkey ReadKey(const std::string& path, bool privateKey, std::string& error) {
  if (path.empty()) {
    error = "No signature key is configured";
    return nullptr;
  }
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    error = "Cannot read the key file " + path;
    return nullptr;
  }
  // The same open file is read as a private key or as a public key, depending on `privateKey`; on
  // failure the message carries the OpenSSL reason.
  EVP_PKEY* k = privateKey ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr)
                           : PEM_read_PUBKEY(f.get(), nullptr, nullptr, nullptr);
  if (!k) error = "The key file " + path + " holds no usable key: " + OpenSslError();
  return Pkey(k);
}

// Ed25519 and Ed448 sign the message itself; the others a SHA-256 digest.
const EVP_MD* DigestFor(EVP_PKEY* key) {
  int id = EVP_PKEY_get_base_id(key);
  // A null digest is what EVP_DigestSign and EVP_DigestVerify take for EdDSA keys, which hash the
  // message themselves.
  return (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file reads successfully as empty data; only a file that cannot be opened or a read
  // error fails.
  return !in.bad();
}

}  // namespace

SignatureResult SIGVERIFY(std::string_view data, std::string_view signature,
                          const std::string& publicKeyFile) {
  SignatureResult r;
  // The key is checked before the signature, so a missing or unreadable key is reported even when
  // the signature is also empty.
  Pkey key = ReadKey(publicKeyFile, false, r.error);
  if (!key) return r;
  if (signature.empty()) {
    r.error = "The signature is empty";
    return r;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, DigestFor(key.get()), nullptr, key.get()) != 1) {
    r.error = "Cannot check the signature: " + OpenSslError();
    return r;
  }
  int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size());
  // Any result other than 1 (0 for a mismatch, negative for a malformed signature or another
  // error) counts as no match, and the queued errors are cleared.
  if (rc == 1) {
    r.ok = true;
  } else {
    ERR_clear_error();
    r.error = "The signature does not match";
  }
  return r;
}

SignatureResult SIGVERIFYFILE(const std::string& file, std::string_view signature,
                              const std::string& publicKeyFile) {
  std::string data;
  if (!ReadWhole(file, data)) return {false, "Cannot read " + file};
  return SIGVERIFY(data, signature, publicKeyFile);
}

SignatureResult SIGVERIFYFILES(const std::string& file, const std::string& signatureFile,
                               const std::string& publicKeyFile) {
  std::string sig;
  if (!ReadWhole(signatureFile, sig)) return {false, "Cannot read " + signatureFile};
  return SIGVERIFYFILE(file, sig, publicKeyFile);
}

std::string SIGSIGN(std::string_view data, const std::string& privateKeyFile, std::string* error) {
  std::string why;
  Pkey key = ReadKey(privateKeyFile, true, why);
  std::string sig;
  if (key) {
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // The first EVP_DigestSign, with a null buffer, gives the largest signature length; the second
    // writes the signature and sets len to its real size, which can be shorter, hence the second
    // resize.
    if (ctx &&
        EVP_DigestSignInit(ctx.get(), nullptr, DigestFor(key.get()), nullptr, key.get()) == 1 &&
        EVP_DigestSign(ctx.get(), nullptr, &len, in, data.size()) == 1) {
      sig.resize(len);
      if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in,
                         data.size()) == 1) {
        sig.resize(len);
        return sig;
      }
    }
    why = "Cannot sign: " + OpenSslError();
    sig.clear();
  }
  // On failure an empty string is returned and the reason goes to *error when a pointer is given;
  // on success *error is left untouched.
  if (error) *error = why;
  return sig;
}
