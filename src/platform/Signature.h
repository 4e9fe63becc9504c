#pragma once
// Detached signatures of the files the program downloads from the provider's
// update server (a new build, required data files). The provider signs each
// file with its private key and publishes the raw signature bytes beside it
// as name + ".sig"; the program holds only the public key, as a PEM file
// named by its configuration.
//
// Ed25519 keys are the intended kind (sign with
//   openssl pkeyutl -sign -rawin -inkey provider.key -in FILE -out FILE.sig);
// RSA and EC keys are also accepted and then checked with SHA-256
// (openssl dgst -sha256 -sign provider.key -out FILE.sig FILE).
#include <string>
#include <string_view>

struct SignatureResult {
  bool ok = false;
  std::string error;  // why the check failed ("" when ok)
};

// Checks `signature` over `data` against the public key in `publicKeyFile`.
SignatureResult SIGVERIFY(std::string_view data, std::string_view signature,
                          const std::string& publicKeyFile);
// The same over the whole content of `file`.
SignatureResult SIGVERIFYFILE(const std::string& file, std::string_view signature,
                              const std::string& publicKeyFile);
// The same with the signature read from `signatureFile`.
SignatureResult SIGVERIFYFILES(const std::string& file, const std::string& signatureFile,
                               const std::string& publicKeyFile);

// Signs `data` with the private key in `privateKeyFile` (PEM); the raw
// signature bytes, "" (with `error` set) on failure. For the developer's
// upload of a build and for tests.
std::string SIGSIGN(std::string_view data, const std::string& privateKeyFile, std::string* error);
