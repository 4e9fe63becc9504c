#pragma once
// The HTML template engine: message templates with "{{word param}}" and
// "<!--#word param-->" markers, expanded over a data hash or object, the
// session data and the merchant.
//
// A template is parsed once into a tree (kept in a small cache keyed by its
// name and text); rendering walks the tree over the data. Nothing a template
// is given as data is ever parsed as template: "extend" inserts the data
// value's text as it is, markers inside it included. "exp" is evaluated by a
// small evaluator of literals, data names, + - * / and a fixed list of pure
// functions. "file" and "include" read only inside the template folder.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Value.h"

// An object that answers template lookups by member name. Program objects
// that templates read derive from it; record objects (CargoTable) are read by
// their column members without it.
class TemplateObject : public Object {
 public:
  // The member's value; false when the object has no such member.
  virtual bool TemplateMember(const std::string& name, Value& out) const = 0;
  // Stores a member (used for "IsFrench"); false when it cannot.
  virtual bool TemplateSetMember(const std::string& name, const Value& v) { return false; }
  // The object's text where a value marker prints it.
  virtual std::string TemplateText() const { return ClassName(); }
  // The object's own HTML rendering for "object" markers.
  virtual std::string TemplateHtml() const { return TemplateText(); }
};

// The merchant of an expansion: its fields by name (columns, cargo
// properties, derived properties), its dealer and its language.
struct TemplateMerchant {
  std::string merchId;
  std::function<bool(const std::string& name, Value& out)> field;
  int dealer = 0;
  bool french = false;
};
using TemplateMerchantRef = std::shared_ptr<const TemplateMerchant>;

// Everything one expansion reads.
struct TemplateContext {
  Value data;                    // hash or object
  Value session;                 // hash or object; nil when none
  TemplateMerchantRef merchant;  // null: no merchant active
  bool french = false;
};

// What an expansion made: the output and its errors in order.
struct TemplateOutcome {
  std::string html;
  std::vector<std::string> errors;
  // "<hr><h3>Template Errors : name</h3>" then one "<p>(n) message</p><hr>" per
  // error; "" when there were none.
  std::string errorText;
};

// Expands without reporting: the output and the errors. `debug` leaves the
// red "{{ERROR n}}" markers at the places of rendering errors.
TemplateOutcome TEMPLATEEXPAND(const std::string& text, const TemplateContext& context,
                               const std::string& name = "", bool debug = false);

// Expands and reports the errors: in developer mode (DEBUGMODE) the error
// text goes before a closing "</HTML>" at the end of the output, or after
// it; otherwise it is mailed to the administrator (its subject). An empty
// text reads the file template of that name.
std::string EXPANDTEMPLATE(const std::string& text, const Value& data, const std::string& name = "",
                           bool french = false, const Value& session = Value(),
                           TemplateMerchantRef merchant = nullptr);

// The file template "tpl/<name>[.html]" under the program folder. A name
// that is empty, absolute or climbs out of the folder is not read. nullopt
// with `error` set ("Template not found " + path) when missing.
std::optional<std::string> READTEMPLATEFILE(const std::string& name, std::string* error = nullptr);
// The text of the file template, "" when missing (the error is reported as
// an expansion's errors are).
std::string READTEMPLATE(const std::string& name);
// The folder of file templates: the program folder + "tpl/".
std::string TEMPLATEFOLDER();

// The data a template expects, one line per marker (see the maintenance
// window's "View Data Model").
std::string TEMPLATEMODEL(const std::string& text);

// & < > and the double quote as HTML entities.
std::string UHTMLENCODE(const std::string& text);
// Path separators of the running system ("\" and "/" both become "/").
std::string UOSFILENAME(const std::string& path);

// Money as templates print it: "$ 1,234.50", in French "1234,50 $".
std::string TEMPLATEMONEY(const Decimal& amount, bool french);

// The merchant and dealer behind APPLYTEMPLATE and the version names. The
// merchants and dealers modules install them; without them the engine
// reads the `merchant` row and the `dealer` table itself.
using TemplateMerchantSource = std::function<TemplateMerchantRef(const std::string& merchId)>;
void TEMPLATESETMERCHANTSOURCE(TemplateMerchantSource source);
TemplateMerchantRef TEMPLATEMERCHANT(const std::string& merchId);

// Drops the parsed templates (tests, and after a template is saved).
void TEMPLATECACHECLEAR();
size_t TEMPLATECACHESIZE();
