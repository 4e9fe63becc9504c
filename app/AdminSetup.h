#pragma once
// `corvanta-admin --create-admin USERID`: makes an administrator of the
// company database named in the INI file, with every administrator letter,
// for a fresh installation (scripts/run makes the demo's). The password is
// read from the first line of standard input, never from the arguments.
#include <iosfwd>
#include <string>

int PROGRAMCREATEADMIN(const std::string& userId, std::istream& in, std::ostream& out,
                       std::ostream& err);
