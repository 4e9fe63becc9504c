#include "funding/PayFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/CardSeal.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Value.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes to a hidden temporary file beside the target (mode 0600),
// syncs it and renames it over the target.
bool WritePrivate(const std::string& path, const std::string& bytes, std::string* error) {
  const fs::path target(path);
  std::error_code ec;
  if (target.has_parent_path() && !fs::exists(target.parent_path(), ec)) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      if (error) *error = "The folder " + target.parent_path().string() + " could not be made";
      return false;
    }
  }
  const std::string tmp =
      (target.parent_path() / ("." + target.filename().string() + "." + GETRANDSTRING(8, true)))
          .string();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = "Cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  const int writeErr = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    if (error) *error = "Cannot write " + path + ": " + std::strerror(writeErr ? writeErr : errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string ElementText(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber()) return v.Number().ToString();
  return "";
}

}  // namespace

bool PAYFILEWRITE(const std::string& path, const std::string& title,
                  const std::vector<PayFileEntry>& entries, std::string* error) {
  if (title.find('~') != std::string::npos) {
    if (error) *error = "The billing title may not hold \"~\"";
    return false;
  }
  Array list;
  list.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const PayFileEntry& e = entries[i];
    if (e.merchId.find('~') != std::string::npos || e.inst.find('~') != std::string::npos) {
      if (error) *error = "Entry " + std::to_string(i + 1) + ": a field holds \"~\"";
      return false;
    }
    std::optional<std::string> exp =
        CARDSEALSTORED(e.expiry, CARDCONTEXT("BankTransit", e.merchId));
    std::optional<std::string> card = CARDSEALSTORED(e.card, CARDCONTEXT("BankAcct", e.merchId));
    if (!exp || !card) {
      // Never fall back to writing the card in clear.
      if (error)
        *error = "Entry " + std::to_string(i + 1) + " (" + e.merchId +
                 "): the card data cannot be sealed (installation key missing or value damaged)";
      return false;
    }
    list.push_back(Value(Array{Value(e.merchId), Value(e.payType), Value(e.amount.Round(2)),
                               Value(e.inst), Value(*exp), Value(*card)}));
  }
  return WritePrivate(path, title + ARRTOSTR(list), error);
}

PayFileContents PAYFILEPARSE(std::string_view text) {
  PayFileContents out;
  const size_t tilde = text.find('~');
  if (tilde == std::string_view::npos) {
    out.title = "No Billing Title";
    return out;
  }
  out.title = std::string(text.substr(0, tilde));
  bool complete = true;
  Array list = STRTOARR(text.substr(tilde), &complete);
  out.complete = complete;
  for (const Value& v : list) {
    if (!v.IsArray() || v.Arr().size() != 6) {
      ++out.bad;
      continue;
    }
    const Array& a = v.Arr();
    PayFileEntry e;
    e.merchId = ElementText(a[0]);
    const Value& t = a[1];
    if (t.IsNumber()) {
      Decimal d = t.Number();
      e.payType = (d.Abs() < Decimal(1000000)) ? static_cast<int>(d.Trunc(0).ToInt64()) : -1;
    } else {
      const std::string tt = ElementText(t);
      long long n = std::strtoll(tt.c_str(), nullptr, 10);
      e.payType = static_cast<int>(std::min<long long>(999999, std::max<long long>(-999999, n)));
    }
    e.amount = a[2].IsNumber() ? a[2].Number() : Decimal::FromText(ElementText(a[2]));
    e.inst = ElementText(a[3]);
    e.expiry = ElementText(a[4]);
    e.card = ElementText(a[5]);
    out.entries.push_back(std::move(e));
  }
  return out;
}

bool PAYFILEREAD(const std::string& path, PayFileContents* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (out) *out = PAYFILEPARSE(ss.str());
  return true;
}
