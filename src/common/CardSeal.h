#pragma once
// Card data at rest (card numbers and expiries of merchants who pay by card,
// the company's billing cards). Values are sealed with AES-256-GCM under the
// installation's settings key ([Settings] Key=, 64 hex digits, in
// "CorvantaAdm.secrets" of the program folder, the key the settings secrets
// use). A sealed value is "gcm1:" + hex(nonce 12 | cipher text | tag 16); a
// context text (what the value is, e.g. the column and the merchant) is bound
// into the tag, so a sealed value copied into another field or merchant does
// not open.
//
// Older stored forms still read: DES-wrapped ("^" or "%" + bytes, or those
// bytes hex-coded) and clear text. Sealing is never done in place by a read;
// callers write back what CARDSEALSTORED gives them.
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kCardSealPrefix = "gcm1:";

// The sealing itself, under a given 32-byte key: "gcm1:" + hex(nonce 12 |
// cipher text | tag 16), with `context` bound into the tag as additional data
// (none when empty). Also used for other secrets of the installation, each
// under its own key. nullopt on a key of another size or a cipher failure;
// unsealing also on any text that is not in this form or does not open under
// the key and context.
std::optional<std::string> GCMSEAL(std::string_view key, std::string_view plain,
                                   std::string_view context = {});
std::optional<std::string> GCMUNSEAL(std::string_view key, std::string_view stored,
                                     std::string_view context = {});

// True when the text is in the sealed form (by its prefix; not verified).
bool CARDISSEALED(std::string_view stored);

// The installation's settings key (32 bytes), read from the secrets file of
// the program folder each call; nullopt when the file or the key is missing or
// malformed.
std::optional<std::string> CARDSEALKEY();

// Seals a clear value. nullopt when no key is installed (callers refuse to
// store rather than keep the value in clear) or the cipher fails. The empty
// text stays empty: an empty field carries nothing to protect.
std::optional<std::string> CARDSEAL(std::string_view clear, std::string_view context);

// Reads any stored form: sealed (needs the key and the same context), DES-
// wrapped (needs the DES keys), or clear. nullopt when it cannot be opened
// (no key, wrong context, damaged text); never garbage.
std::optional<std::string> CARDUNSEAL(std::string_view stored, std::string_view context);

// The sealed form of a stored value: a sealed value is kept as it is (after
// checking that it opens under the context), an older form is opened and
// sealed. nullopt when it cannot be opened or sealed.
std::optional<std::string> CARDSEALSTORED(std::string_view stored, std::string_view context);

// For reports, logs and boxes: "**" + the last 4 digits of a clear card
// number ("**" alone when it holds fewer than 12 digits, so an expiry or a
// short text is never shown whole). Never more.
std::string CARDMASK(std::string_view clear);

// The context under which a merchant's card field is sealed: the column name
// and the merchant id (upper-cased, trimmed), so a value cannot be moved to
// another merchant or from the number to the expiry.
std::string CARDCONTEXT(std::string_view column, std::string_view merchId);
