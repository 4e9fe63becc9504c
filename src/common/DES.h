#pragma once

// Single-DES encipherment of short secrets kept outside our own tables (the
// remembered INI password, the password-reset token, the billing-card
// settings). The keys are configuration: the program hands them over once at
// start-up with DESSETKEYS; until then every function that needs a configured
// key fails rather than fall back to a key of its own.
//
// Enciphered values are binary bytes (a multiple of 8). Callers store them
// hex-encoded or in binary columns, never as text that a character set can
// touch.

#include <optional>
#include <string>
#include <string_view>

// Sets the installation's keys: the default key (8 characters; shorter texts
// are padded with "0") and the 8-character constant from which the second key
// (for the "%" form) is derived. An empty text leaves that key unconfigured.
void DESSETKEYS(std::string_view defaultKey, std::string_view secondKeySeed);

// Forgets both keys (and wipes them from memory).
void DESCLEARKEYS();

// True when a default key is configured.
bool DESHASKEYS();

// One 8-byte block enciphered / deciphered with DES (ECB) under a key text
// (padded with "0" to 8 bytes, first 8 bytes used, parity set). Returns "" when
// the block is not exactly 8 bytes or the key text is empty.
std::string CX_DESENCRYPT(std::string_view block, std::string_view key);
std::string CX_DESDECRYPT(std::string_view block, std::string_view key);

// Enciphers text (up to 9999 bytes) behind its 4-character length prefix,
// padded with "0" to whole blocks, under the first key and then, when given,
// under the second. A missing first key means the configured default key.
// Empty result when no key is available, a given key is empty, or the text is
// too long for the prefix.
std::optional<std::string> DESENCRYPT(std::string_view text,
                                      std::optional<std::string_view> key = std::nullopt,
                                      std::optional<std::string_view> key2 = std::nullopt);

// Reverses DESENCRYPT. Empty result (failure) when no key is available, the
// bytes are not whole blocks, or the deciphered text does not carry a valid
// length prefix with its padding -- which is what a wrong key or damaged bytes
// give.
std::optional<std::string> DESDECRYPT(std::string_view bytes,
                                      std::optional<std::string_view> key = std::nullopt,
                                      std::optional<std::string_view> key2 = std::nullopt);

// Tagged form. form 0: text unchanged; form 2: "%" + text enciphered under the
// second key; any other form: "^" + text enciphered under the default key.
// Empty result when the key of the form is not configured.
std::optional<std::string> DESWRAP(std::string_view text, int form = 1);

// "^..." and "%..." are deciphered with the key of the tag (empty result on
// failure); any other text is returned unchanged, so values still stored in
// plain keep reading.
std::optional<std::string> DESUNWRAP(std::string_view text);
