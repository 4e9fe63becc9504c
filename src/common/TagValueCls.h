#pragma once
// TagValue: the program's general record of named values. An ordered list of
// tags, each holding a text or a group (an ordered list of nested records).
// Tags compare without case (trimmed); a tag keeps its first spelling.
//
// One-line text form (Cargo columns, gateway requests and replies):
//   A=1&B=x&&y&F&G=[C=2][C=3&D=z]
// entries joined by "&", "&" inside a value doubled, an empty value written as
// the bare tag (a flag), a group as its members' texts between "[" and "]".
// Escapes added to this form so that every text value reads back unchanged
// (older stored texts never contain them, so they read as before):
//   "&[" is a literal "[" and "&]" a literal "]" inside a value. A value is
//   written with a leading "&[" when it begins with "[" (a bare leading "["
//   starts a group), and inside group members every bracket of a value is
//   written this way so that brackets do not upset the member nesting.
//   When a record's text would begin with a double quote or "?" (which the
//   reader strips from quoted texts and URL query strings) it is written with
//   a leading "&", which the reader drops.
//   A trailing double quote is stripped only from a text that also began with
//   one, so a value ending in a quote survives.
// Tags themselves must not contain "=", "&" or brackets, nor begin with "?" or
// a double quote (program code chooses them). The readers never make such a
// tag: a bracket met while reading a tag goes to the value, and an edit line
// whose tag holds "&" or a bracket is read as the one-line form reads it, so a
// damaged entry or group never spills into the entries written after it.
//
// Edit form (operators edit it in a text box): one entry per line, CR LF after
// each. TAG, TAG=value (value as it is, "&" not doubled), TAG=[member]... for
// a group. Lines are split on any line break (CR LF, LF or CR) and on nothing
// else, so values keep their blanks. A value that begins with "[" or a double
// quote, or that holds a line break, is written as a JSON string literal
// (TAG="[x" or TAG="two\r\nlines"); a line whose value is a valid JSON string
// literal reads as that string. A line break inside a value of a group member
// cannot be shown on one line: such a group does not survive the edit form.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/Value.h"

class TagValue : public Object {
 public:
  struct Entry {
    std::string tag;              // trimmed, first spelling
    std::string text;             // the value when not a group
    bool isGroup = false;         // a group, not a text
    std::vector<TagValue> group;  // the members when a group
  };

  // Declared for callers that carry a record's state; no operation sets them.
  bool Error = false;
  std::string ErrorDesc;

  TagValue() = default;
  // A new record read from the one-line text form.
  explicit TagValue(std::string_view text);
  std::string ClassName() const override { return "TAGVALUE"; }

  // Adds the entries of a one-line text; a tag already present is replaced
  // (keeping its place), other entries are kept.
  void LoadFromString(std::string_view text);
  // Pairs {tag, value}, each stored with SetValue; other elements are skipped.
  void LoadFromArray(const Array& pairs);
  // Adds the members of a JSON object (rules of HASHTOTVSTR). Numbers keep
  // their exact text and a nested object becomes a group of one record:
  // cents in ten places would turn a long reference number into asterisks
  // and cut a rate's digits, and a flag in place of an object would lose its
  // members. False, adding nothing, when the text is not an object.
  bool LoadFromJSON(std::string_view json);
  // Adds the entries of the edit form.
  void LoadFromEdit(std::string_view edit);

  std::string GetTVString() const;
  std::string GetEditString() const;
  // For messages and logs: secrets (CARD, CVV2, EXP, TOKEN, PASSWORD, PASSWD,
  // PIN) are replaced by asterisks and card numbers in other values masked.
  std::string ListValues(int indent = 0) const;

  // "GROUP" for a group. Absent: the default when it is text, as many blanks
  // as the default when it is a number, else "". Present: the value, padded
  // with blanks or cut to the default's number of characters when the default
  // is a number.
  std::string GetValue(std::string_view tag, const Value& def = Value()) const;
  std::string Get(std::string_view tag, const Value& def = Value()) const {
    return GetValue(tag, def);
  }
  // Stores a text, or a group given as an array of TagValue objects. Any
  // other value is stored as the text "ERROR" and the result is false. An
  // empty or blank tag is ignored (result false).
  bool SetValue(std::string_view tag, const Value& value);
  bool SetValue(std::string_view tag, std::vector<TagValue> group);
  bool Set(std::string_view tag, const Value& value) { return SetValue(tag, value); }
  bool Put(std::string_view tag, const Value& value) { return SetValue(tag, value); }

  bool IsValue(std::string_view tag) const;  // present and holds text
  bool IsGroup(std::string_view tag) const;  // present and holds a group
  bool Has(std::string_view tag) const;      // present
  void Delete(std::string_view tag);

  // Present: true when empty or beginning with Y, y, T or t (a group is
  // false). Absent: the default.
  bool IsFlagSet(std::string_view tag, bool def = false) const;
  bool Flag(std::string_view tag, bool def = false) const { return IsFlagSet(tag, def); }

  // The members of the tag's group; empty when absent or text.
  const std::vector<TagValue>& GetGroup(std::string_view tag) const;
  // Appends a member; a text tag becomes a group of this one member, an
  // absent tag a new group at the end.
  void AddToGroup(std::string_view tag, TagValue record);
  // Reads the bracketed members at the start of `text` (which begins with
  // "[") into the tag's group; returns the number of characters used,
  // including the "&" that ends the group.
  size_t ReadGroup(std::string_view tag, std::string_view text);

  // Builders that keep their own index of the tags present: appends an entry
  // whose tag (trimmed, not empty) the caller knows is not there yet, with no
  // search of the entries.
  void AppendNew(std::string tag, std::string text) {
    items_.push_back(Entry{std::move(tag), std::move(text), false, {}});
  }
  void AppendNew(std::string tag, std::vector<TagValue> group) {
    items_.push_back(Entry{std::move(tag), std::string(), true, std::move(group)});
  }
  // Copies of entries (of another record), on the same terms.
  void AppendNew(const Entry& entry) { items_.push_back(entry); }
  void AppendNew(const Entry* first, const Entry* last) {
    items_.insert(items_.end(), first, last);
  }
  void Reserve(size_t entries) { items_.reserve(entries); }

  // The entries in order, for code that walks every tag.
  const std::vector<Entry>& Entries() const { return items_; }
  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }

  // Same entries in the same order, tags spelled alike.
  friend bool operator==(const TagValue& a, const TagValue& b);

 private:
  const Entry* Find(std::string_view tag) const;
  Entry* Find(std::string_view tag);
  // The entry of a tag made an empty group, keeping its place; null for an
  // empty tag.
  Entry* ResetGroup(std::string_view tag);
  // SetValue of a text, moved in.
  void SetText(std::string_view tag, std::string text);
  void Write(std::string& out, bool member) const;
  void ListInto(std::string& out, int indent) const;

  std::vector<Entry> items_;
};

// The edit form of the record read from a one-line text.
std::string TVTOEDITSTRING(std::string_view text);
// The one-line text of the record read from an edit form.
std::string EDITTOTVSTRING(std::string_view edit);
// The one-line text of a map's members: names trimmed and upper-cased; text
// as is; numbers as plain decimal text; logicals T/F; nil a flag; a nested map
// a group of one record; an array a group of its map elements (other elements
// left out; none left gives a flag).
std::string HASHTOTVSTR(const ValueMap& map);
std::string HASHTOTVSTR(const Value& map);  // "" when not a map
