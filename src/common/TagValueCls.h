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
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Value.h"

class TagValue : public Object {
 public:
  // The members of a group entry, held apart from the entry: a text entry
  // carries one empty pointer, so entries (copied by the thousand into
  // expanded terminal settings) copy and move cheaply. Reads as a list of
  // records (size, [], range-for, a const std::vector<TagValue>&).
  class Group {
   public:
    Group() = default;
    Group(std::vector<TagValue> members)  // NOLINT(google-explicit-constructor): a list is a group
        : p_(members.empty() ? nullptr
                             : std::make_unique<std::vector<TagValue>>(std::move(members))) {}
    Group(const Group& o)
        : p_(o.empty() ? nullptr : std::make_unique<std::vector<TagValue>>(*o.p_)) {}
    Group(Group&&) noexcept = default;
    Group& operator=(const Group& o) {
      if (this != &o) p_ = o.empty() ? nullptr : std::make_unique<std::vector<TagValue>>(*o.p_);
      return *this;
    }
    Group& operator=(Group&&) noexcept = default;
    ~Group() = default;

    size_t size() const { return p_ ? p_->size() : 0; }
    bool empty() const { return !p_ || p_->empty(); }
    const TagValue& operator[](size_t i) const { return (*p_)[i]; }
    TagValue& operator[](size_t i) { return (*p_)[i]; }
    const TagValue& front() const { return p_->front(); }
    const TagValue& back() const { return p_->back(); }
    const TagValue* begin() const { return p_ ? p_->data() : nullptr; }
    const TagValue* end() const { return p_ ? p_->data() + p_->size() : nullptr; }
    TagValue* begin() { return p_ ? p_->data() : nullptr; }
    TagValue* end() { return p_ ? p_->data() + p_->size() : nullptr; }
    void push_back(TagValue record) {
      if (!p_) p_ = std::make_unique<std::vector<TagValue>>();
      p_->push_back(std::move(record));
    }
    void clear() { p_.reset(); }
    // The members as a list (an empty one when there are none).
    const std::vector<TagValue>& Members() const {
      static const std::vector<TagValue> kNone;
      return p_ ? *p_ : kNone;
    }
    operator const std::vector<TagValue>&() const { return Members(); }  // NOLINT
    friend bool operator==(const Group& a, const Group& b) { return a.Members() == b.Members(); }

   private:
    std::unique_ptr<std::vector<TagValue>> p_;
  };

  struct Entry {
    std::string tag;       // trimmed, first spelling
    std::string text;      // the value when not a group
    bool isGroup = false;  // a group, not a text
    Group group;           // the members when a group
  };

  // Tags compare as a record compares them: the same size and characters,
  // ASCII letters without case. Equal stretches go eight bytes at a time.
  static bool SameTag(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) break;
    }
    for (; i < n; ++i) {
      const unsigned char x = static_cast<unsigned char>(a[i]);
      const unsigned char y = static_cast<unsigned char>(b[i]);
      // Alike but for case: one bit apart, and that bit a letter's.
      if (x != y && ((x ^ y) != 0x20 || static_cast<unsigned char>((x | 0x20) - 'a') > 25))
        return false;
    }
    return true;
  }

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
  // IsFlagSet of a present entry.
  static bool IsFlagSet(const Entry& e) {
    if (e.isGroup) return false;
    if (e.text.empty()) return true;
    const char c = e.text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't';
  }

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
  void AppendNew(std::string_view tag, std::string_view text) {
    // The entry made in place, its texts moved in once.
    items_.emplace_back(std::string(tag), std::string(text));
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

  // The entry of a tag (trimmed, compared without case); null when absent.
  const Entry* Find(std::string_view tag) const {
    const std::string_view t = TrimTag(tag);
    for (const Entry& e : items_)
      if (SameTag(e.tag, t)) return &e;
    return nullptr;
  }
  // A tag as asked for, without leading and trailing blanks (spaces, tabs,
  // line breaks).
  static std::string_view TrimTag(std::string_view tag) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    if (!tag.empty() && !blank(tag.front()) && !blank(tag.back())) return tag;  // as written
    while (!tag.empty() && blank(tag.front())) tag.remove_prefix(1);
    while (!tag.empty() && blank(tag.back())) tag.remove_suffix(1);
    return tag;
  }

  // The entries in order, for code that walks every tag.
  const std::vector<Entry>& Entries() const { return items_; }
  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }

  // Same entries in the same order, tags spelled alike.
  friend bool operator==(const TagValue& a, const TagValue& b);

 private:
  Entry* MutableFind(std::string_view tag);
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
