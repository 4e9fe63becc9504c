#pragma once

// Base64 (attachments stored as text), the MD5 digest of stored user
// passwords, and the start-up / clean-up of the socket layer.

#include <string>
#include <string_view>

class TDecode {
 public:
  // Standard alphabet, "=" padding. With lineLength > 0 a CR LF follows the
  // output of every lineLength input bytes (rounded up to whole 3-byte groups);
  // the program itself always writes one line.
  static std::string Encode64(std::string_view bytes, int lineLength = 0);

  // Lenient reading: "=" produces no bytes, CR and LF are skipped, any other
  // character outside the alphabet counts as the value 0.
  static std::string Decode64(std::string_view text);
};

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string MD5HEX(std::string_view text);

// Called once when the program starts / ends. A write to a socket whose peer
// has gone must come back as an error, not end the program, so SIGPIPE is
// ignored while the network is up. NETCLEANUP restores what was there before,
// and only after a successful NETSTARTUP.
bool NETSTARTUP();
void NETCLEANUP();
