// The boarding application's body: templates in the settings, their tags,
// the values of a merchant, the values window and the filled request.
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "acquirers/Papi.h"
#include "common/Clock.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "merchants/MerchantCls.h"
#include "shell/SealedSettings.h"
#include "shell/Settings.h"

namespace {

// The setting that lists the template names; each template's text is stored under its own setting,
// "PAPI " plus the stored name.
constexpr const char* kListSetting = "PAPI Templates";
// What PAPITEMPLATETEXT gives for a template that was never saved: it has no tags and is no JSON,
// so PAPIBUILDREQUEST refuses it with "The filled template is not a JSON document".
constexpr const char* kEmptyTemplate = "<empty template>";
constexpr const char* kPassSetting = "Elavon PAPI Pass";

// Goes byte by byte through unsigned char, so bytes above 127 never reach toupper as negative
// values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Text form of a merchant field for a template: numbers plain, logicals
// "Y"/"N", dates YYYY-MM-DD.
std::string FieldText(const Value& v) {
  // Other kinds, such as nil, give "", which the values window later reports as an empty tag
  // unless the operator types a value.
  switch (v.kind()) {
    case Value::Kind::Text:
      return ALLTRIM(v.Text());
    case Value::Kind::Number:
      return STRT(v.Number());
    case Value::Kind::Logical:
      return v.Logical() ? "Y" : "N";
    case Value::Kind::Date:
      return v.DateValue().Sql();
    default:
      return "";
  }
}

// A null merchant, or a tag named after no merchant field, starts empty.
std::string MerchantText(const MerchantCls* m, const std::string& name) {
  if (!m || !m->HasField(name)) return "";
  return FieldText(m->GetField(name));
}

// "8" and the milliseconds of the day in 8 digits.
std::string InventedBusinessNumber() {
  // The milliseconds of a day are at most 86,399,999, so they always fit 8 digits; for example
  // 10:00:00.250 gives 36,000,250 and the number "836000250", 9 characters, the width the
  // BUSINESSNUMBER input gets.
  const LocalDateTime now = PROGRAMCLOCK().Now();
  const int64_t ms = now.seconds * 1000LL + now.millis;
  return "8" + STZ(Decimal(ms), 8);
}

bool IsDateTag(const std::string& name) { return name == "DOB" || name == "AUTHDOB"; }

// The inside of a JSON string literal for the text.
std::string JsonEscaped(const std::string& text) {
  // Dumps the text as a JSON string and drops its two quotes: a"b becomes a\"b. Non-ASCII stays as
  // it is, and invalid UTF-8 is replaced rather than throwing.
  std::string quoted = nlohmann::ordered_json(text).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

// ---- Templates ---------------------------------------------------------------------

std::string PAPISTOREDNAME(const std::string& shown) {
  // Trims, then turns blanks into underscores: " My Template " is stored as "My_Template". An
  // underscore typed in a name therefore comes back as a blank from PAPISHOWNNAME.
  std::string s = ALLTRIM(shown);
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

std::string PAPISHOWNNAME(const std::string& stored) {
  std::string s = stored;
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Entries that are not text or are blank are skipped, and each name is normalised again as it is
// read.
std::vector<std::string> PAPILOADTEMPLATES() {
  std::vector<std::string> names;
  Value list = SETTLOAD(kListSetting, Value(Array{}));
  if (list.IsArray())
    for (const Value& v : list.Arr())
      if (v.IsText() && !ALLTRIM(v.Text()).empty()) names.push_back(PAPISTOREDNAME(v.Text()));
  return names;
}

std::string PAPITEMPLATETEXT(const std::string& name) {
  // The name is normalised here, so both the shown and the stored form find the same setting.
  return SETTLOAD("PAPI " + PAPISTOREDNAME(name), Value(kEmptyTemplate)).Text();
}

bool PAPISAVETEMPLATE(const std::string& name, const std::string& text) {
  return SETTSAVE("PAPI " + PAPISTOREDNAME(name), Value(text));
}

bool PAPISAVETEMPLATELIST(const std::vector<std::string>& names) {
  Array list;
  for (const std::string& n : names) list.push_back(Value(PAPISTOREDNAME(n)));
  return SETTSAVE(kListSetting, Value(list));
}

// Tags are compared with their brackets and case as written, so "<<dob>>" and "<<DOB>>" are two
// inputs although PAPITAGNAME gives both the name "DOB". "<<A<<B>>" is one tag, because the search
// for ">>" skips any later "<<".
std::vector<std::string> PAPIGETTAGS(const std::string& text) {
  std::vector<std::string> tags;
  size_t at = 0;
  while ((at = text.find("<<", at)) != std::string::npos) {
    size_t end = text.find(">>", at + 2);
    if (end == std::string::npos) break;
    std::string tag = text.substr(at, end + 2 - at);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
    at = end + 2;
  }
  return tags;
}

// "<< dob >>" gives "DOB"; a text without brackets is only trimmed and upper-cased.
std::string PAPITAGNAME(const std::string& tag) {
  std::string t = tag;
  if (t.rfind("<<", 0) == 0) t.erase(0, 2);
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, ">>") == 0) t.resize(t.size() - 2);
  return Upper(ALLTRIM(t));
}

// Built once. The first four characters of each entry are the code that PAPIINPUTVALUE sends; the
// last entry makes the values window ask for a typed code.
const std::vector<std::string>& PAPIMCCCHOICES() {
  static const std::vector<std::string> choices = {
      "8398 Social/Civic Service", "7032 Sports & Rec Camps", "7941 Commercial Sports",
      "7997 Membership Clubs",     "8299 Misc Educational",   "5655 Sports Apparel",
      PAPIOTHERMCC};
  return choices;
}

// ---- Values ------------------------------------------------------------------------

std::string PAPIRANDOMDOB(const Date& today) {
  // Four bytes from OpenSSL's random source make one 32-bit number; the remainder by 10,951 gives
  // 0 to 10,950 days, which is added to 10,950. Throws when the source fails instead of using a
  // weaker one.
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random source");
  const uint32_t r = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
  const int days = 10950 + static_cast<int>(r % (21900 - 10950 + 1));
  return today.AddDays(-days).Sql();
}

Date PAPIREADDOB(const std::string& text, const Date& today) {
  const std::string t = ALLTRIM(text);
  // Gives -1 for an empty part, one longer than four characters or one that is not all digits;
  // IsValidYMD then rejects the -1.
  auto num = [](const std::string& s) {
    return !s.empty() && s.size() <= 4 && ISALLDIGITS(s) ? std::stoi(s) : -1;
  };
  int y = -1, m = -1, d = -1;
  if (t.find('/') != std::string::npos) {
    size_t a = t.find('/'), b = t.find('/', a + 1);
    // Exactly two slashes: "1/2" and "1/2/3/4" are both no date.
    if (b == std::string::npos || t.find('/', b + 1) != std::string::npos) return Date();
    std::string ys = t.substr(b + 1);
    m = num(t.substr(0, a));
    d = num(t.substr(a + 1, b - a - 1));
    y = num(ys);
    // The year must have 2 or 4 digits; a month or day of any length up to four is left to
    // IsValidYMD.
    if (y < 0 || (ys.size() != 2 && ys.size() != 4)) return Date();
    if (ys.size() == 2) {
      // The program's 100-year window, but a birth date never lies ahead.
      y += y < 80 ? 2000 : 1900;
      if (Date::IsValidYMD(y, m, d) && Date::FromYMD(y, m, d) > today) y -= 100;
    }
  } else {
    std::string digits;
    // Every '-' is dropped, so "YYYY-MM-DD" and "YYYYMMDD" both leave eight digits to split as
    // year, month and day.
    for (char c : t)
      if (c != '-') digits += c;
    if (digits.size() != 8 || !ISALLDIGITS(digits)) return Date();
    y = std::stoi(digits.substr(0, 4));
    m = std::stoi(digits.substr(4, 2));
    d = std::stoi(digits.substr(6, 2));
  }
  if (!Date::IsValidYMD(y, m, d)) return Date();
  return Date::FromYMD(y, m, d);
}

// The values are written as they are, not escaped, and the object has no surrounding quotes, so a
// DOB tag must stand outside a JSON string in the template or the JSON check of PAPIBUILDREQUEST
// fails.
std::string PAPIDATEOBJECT(const Date& d) {
  return "{ \"year\":\"" + STZ(Decimal(d.Year()), 4) + "\",\"month\":\"" +
         Upper(MONTHNAME(d.Month()).substr(0, 3)) + "\",\"day\":\"" + STZ(Decimal(d.Day()), 2) +
         "\" }";
}

std::vector<PapiInput> PAPIBUILDINPUTS(const std::vector<std::string>& tags,
                                       const MerchantCls* m, const std::string& requestId) {
  const Date today = PROGRAMCLOCK().Now().date;
  // The signer is "AuthName", else the contact. "Ann Marie Lee" gives FIRSTNAME "Ann" and LASTNAME
  // "Lee"; a one-word name goes whole into FIRSTNAME and leaves LASTNAME empty.
  std::string signer = MerchantText(m, "AuthName");
  if (signer.empty() && m) signer = ALLTRIM(m->Contact());
  const size_t firstBlank = signer.find(' ');
  const size_t lastBlank = signer.rfind(' ');
  std::vector<PapiInput> inputs;
  for (const std::string& tag : tags) {
    PapiInput in;
    in.tag = tag;
    const std::string name = PAPITAGNAME(tag);
    if (name == "APPID") {
      // A one-entry choice shows the request id without letting it be edited; PAPIBUILDREQUEST
      // puts the request id in its place in any case.
      in.choices = {requestId};
    } else if (name == "FIRSTNAME") {
      in.text = ALLTRIM(signer.substr(0, firstBlank));
    } else if (name == "LASTNAME") {
      in.text = lastBlank == std::string::npos ? "" : ALLTRIM(signer.substr(lastBlank));
    } else if (name == "ORGADDRESSLINE1") {
      in.text = m ? m->Street() : "";
    } else if (name == "ORGCITY") {
      in.text = m ? m->City() : "";
    } else if (name == "ORGPROVINCE") {
      in.text = m ? m->ProvCode() : "";
      in.width = 6;
    } else if (name == "ORGPOSTALCODE") {
      in.text = m ? m->Postal() : "";
      in.width = 7;
    } else if (name == "BUSINESSNUMBER") {
      in.text = MerchantText(m, "BusNo");
      if (in.text.empty()) in.text = InventedBusinessNumber();
      in.width = 9;
    } else if (name == "AUTHDOB") {
      in.text = MerchantText(m, "AuthDOB");
      if (in.text.empty()) in.text = PAPIRANDOMDOB(today);
      in.width = 10;
    } else if (name == "DBANAME") {
      in.text = m ? ALLTRIM(m->Name()) : "";
    } else if (name == "ORGNAME") {
      // The legal name is kept only when it differs from the DBA name.
      std::string legal = MerchantText(m, "LegalName");
      if (legal.empty() && m) legal = ALLTRIM(m->Name());
      // Cut to 25 characters, counted in UTF-8 characters, not bytes.
      in.text = UTF8LEFT(legal, 25);
    } else if (name == "MCC") {
      in.text = MerchantText(m, "MCC");
      // Without a stored code the input becomes the MCC list, starting on its first entry.
      if (in.text.empty()) {
        in.choices = PAPIMCCCHOICES();
        in.choice = 1;
      } else {
        in.width = 4;
      }
    } else {
      // Any other tag takes the merchant field named like the tag in upper case, or starts empty.
      in.text = MerchantText(m, name);
    }
    inputs.push_back(std::move(in));
  }
  return inputs;
}

std::string PAPIINPUTVALUE(const PapiInput& in) {
  if (!in.IsChoice()) return ALLTRIM(in.text);
  // A position outside the list gives "", which the values window treats as a missing value.
  if (in.choice < 1 || in.choice > static_cast<int>(in.choices.size())) return "";
  const std::string& entry = in.choices[static_cast<size_t>(in.choice - 1)];
  if (PAPITAGNAME(in.tag) == "MCC") return entry == PAPIOTHERMCC ? "" : entry.substr(0, 4);
  return entry;
}

std::string PAPIBUILDREQUEST(const std::string& templateText,
                             const std::vector<std::pair<std::string, std::string>>& values,
                             const std::string& requestId, const Date& today, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return std::string();
  };
  // What each tag becomes.
  std::vector<std::pair<std::string, std::string>> puts;
  // First pass: one replacement for each distinct tag. Values are matched by the tag text with its
  // brackets, exactly as the template writes it.
  for (const std::string& tag : PAPIGETTAGS(templateText)) {
    const std::string name = PAPITAGNAME(tag);
    std::string put;
    if (name == "APPID") {
      put = JsonEscaped(requestId);
    } else {
      auto it = std::find_if(values.begin(), values.end(),
                             [&](const auto& v) { return v.first == tag; });
      // Stops at the first tag without a value; only APPID needs none.
      if (it == values.end()) return fail(tag + " has no value");
      if (IsDateTag(name)) {
        Date d = PAPIREADDOB(it->second, today);
        if (d.IsEmpty()) return fail(tag + " is not a date: " + it->second);
        put = PAPIDATEOBJECT(d);
      } else {
        put = JsonEscaped(it->second);
      }
    }
    puts.emplace_back(tag, std::move(put));
  }
  // One pass over the template, so a value that holds a tag's text is
  // never filled in turn.
  std::string body;
  size_t from = 0;
  for (size_t at; (at = templateText.find("<<", from)) != std::string::npos;) {
    size_t end = templateText.find(">>", at + 2);
    // A "<<" with no ">>" after it ends the scan, and the text from there is copied unchanged
    // after the loop.
    if (end == std::string::npos) break;
    const std::string tag = templateText.substr(at, end + 2 - at);
    auto it = std::find_if(puts.begin(), puts.end(), [&](const auto& p) { return p.first == tag; });
    body.append(templateText, from, at - from);
    body += it != puts.end() ? it->second : tag;
    from = end + 2;
  }
  body.append(templateText, from, std::string::npos);
  if (ALLTRIM(body).empty()) return fail("The template is empty");
  // The whole filled text must parse; a value that breaks the structure is caught here rather than
  // by the service.
  if (!nlohmann::ordered_json::accept(body))
    return fail("The filled template is not a JSON document");
  return body;
}

bool PAPIGETVALUES(const std::string& templateName, const std::string& merchId,
                   const std::string& requestId,
                   std::vector<std::pair<std::string, std::string>>& values) {
  const std::vector<std::string> tags = PAPIGETTAGS(PAPITEMPLATETEXT(templateName));
  // An empty merchant ID gives a null merchant, and every value then starts empty or invented.
  MerchantRef merchant = merchId.empty() ? nullptr : MERCHANT(merchId);
  std::vector<PapiInput> inputs = PAPIBUILDINPUTS(tags, merchant.get(), requestId);
  const Date today = PROGRAMCLOCK().Now().date;
  for (;;) {
    Array labels, shown, formats;
    for (const PapiInput& in : inputs) {
      labels.push_back(Value(PAPITAGNAME(in.tag)));
      if (in.IsChoice()) {
        shown.push_back(Value(in.choice));
        Array list;
        for (const std::string& c : in.choices) list.push_back(Value(c));
        formats.push_back(Value(list));
      } else {
        shown.push_back(Value(in.text));
        formats.push_back(Value(in.width));
      }
    }
    Array answer = INPUTWINDOW("PAPI Values", labels, shown, formats);
    // A cancel leaves `values` untouched.
    if (INPUTWINCANCELLED(Value(answer))) return false;
    // Answers come back by position; for a choice the answer is the chosen position, from 1.
    for (size_t i = 0; i < inputs.size() && i < answer.size(); ++i) {
      if (inputs[i].IsChoice())
        inputs[i].choice = static_cast<int>(answer[i].Number().ToInt64());
      else
        inputs[i].text = answer[i].Text();
    }

    std::string summary = "PAPI Application Details\r\n\r\n";
    std::vector<std::pair<std::string, std::string>> filled;
    std::string problem;
    for (const PapiInput& in : inputs) {
      const std::string name = PAPITAGNAME(in.tag);
      std::string value = PAPIINPUTVALUE(in);
      // "Other MCC" asks for the code each time round. The typed code is not kept in the input, so
      // it is asked again after an error or a "No".
      if (name == "MCC" && in.IsChoice() && value.empty()) {
        std::optional<std::string> typed =
            OPERATOR().Input("MCC", "Enter MCC for PAPI Application", "");
        value = typed ? ALLTRIM(*typed) : "";
      }
      // The first empty value ends the check; the message is shown and the window opens again with
      // the operator's last answers.
      if (value.empty()) {
        problem = "All tags must have a substitution value." + in.tag + " is empty";
        break;
      }
      if (IsDateTag(name) && PAPIREADDOB(value, today).IsEmpty()) {
        problem = in.tag + " is not a date (YYYY-MM-DD): " + value;
        break;
      }
      // A code picked from the MCC list is shown as the entry picked.
      const bool pickedMcc = name == "MCC" && in.IsChoice() && in.choice >= 1 &&
                             in.choice <= static_cast<int>(in.choices.size()) &&
                             in.choices[static_cast<size_t>(in.choice - 1)] != PAPIOTHERMCC;
      summary += in.tag + " = " +
                 (pickedMcc ? in.choices[static_cast<size_t>(in.choice - 1)] : value) + "\r\n";
      filled.emplace_back(in.tag, value);
    }
    if (!problem.empty()) {
      OPERATOR().Message(MsgKind::Stop, "PAPI Value Error", problem);
      continue;
    }
    // Cancel gives nullopt and ends with false; "No" reopens the values window; "Yes" hands over
    // the values in tag order.
    std::optional<bool> use = OPERATOR().YesNoCancel(
        "Check PAPI Data", summary + "\r\nUse these values for the PAPI application?");
    if (!use) return false;
    if (*use) {
      values = std::move(filled);
      return true;
    }
  }
}

// ---- Credentials -------------------------------------------------------------------

bool PAPISETPASSWORD(const std::string& password) {
  return SETTSAVESEALED(kPassSetting, password);
}

// nullopt here makes ServiceReady stop a start and makes Post return an error without calling the
// service.
std::optional<std::string> PAPIPASSWORD() { return SETTLOADSEALED(kPassSetting); }
