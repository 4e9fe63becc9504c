#include "shell/TemplateEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/HtmlEscape.h"
#include "common/MiscProc.h"
#include "common/TDecode.h"
#include "common/TagValueCls.h"
#include "data/DataAccess.h"
#include "data/SQLFunc.h"
#include "shell/ErrorSys.h"

namespace fs = std::filesystem;

namespace {

// ---- Limits ---------------------------------------------------------------------------
// A template that includes itself, or a chain that doubles at every level,
// must stop rather than loop or fill memory.
constexpr int kIncludeDepth = 16;
constexpr size_t kExpandedMax = 16u << 20;  // characters after the includes
constexpr size_t kIncludesMax = 10000;     // include markers read per template
constexpr int kNestMax = 200;               // nested blocks
constexpr size_t kOutputMax = 64u << 20;    // characters rendered
constexpr size_t kCacheMax = 256;
constexpr size_t kErrorsMax = 200;  // errors listed per expansion

// ---- Small text helpers ------------------------------------------------------------------

std::string PadR(const std::string& s, size_t n) {
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && LowerAscii(s.substr(s.size() - tail.size())) == tail;
}

// The words of the marker grammar. Any other word is a data name.
enum class Word : uint8_t {
  Value,      // "="
  Raw,        // ":"
  Money,      // "$"
  Base64,     // "%"
  Sess,       // "sess"
  SessRaw,    // "sess:"
  SessMoney,  // "sess$"
  Merch,      // "merch"
  MerchRaw,   // "merch:"
  File,       // "file"
  File64,     // "file%"
  Exp,        // "exp"
  Object,     // "object"
  If,
  Has,
  Loop,
  With,  // also "sub"
  Extend,
  Invalid,
};

struct WordName {
  const char* text;
  Word word;
};
constexpr WordName kWords[] = {
    {"=", Word::Value},      {":", Word::Raw},          {"$", Word::Money},
    {"%", Word::Base64},     {"sess", Word::Sess},      {"sess:", Word::SessRaw},
    {"sess$", Word::SessMoney}, {"merch", Word::Merch}, {"merch:", Word::MerchRaw},
    {"file", Word::File},    {"file%", Word::File64},   {"exp", Word::Exp},
    {"object", Word::Object}, {"if", Word::If},         {"has", Word::Has},
    {"loop", Word::Loop},    {"with", Word::With},      {"sub", Word::With},
};

// Markers that end a nested part: the closers wherever they appear as
// markers, and the else separator only in its exact forms.
bool IsEnder(const std::string& word, const std::string& marker) {
  if (word == "else") return marker == "{{else}}" || marker == "<!--#else-->";
  return word == "endif" || word == "endhas" || word == "endloop" || word == "endwith" ||
         word == "endsub";
}

// " at line L, column C" of a position in a text (columns count characters).
std::string LineCol(const std::string& text, size_t at) {
  at = std::min(at, text.size());
  size_t line = 1, col = 1;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++col;
    }
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(col);
}

}  // namespace

// ---- Parse tree -----------------------------------------------------------------------------

struct TemplateNode {
  enum class Kind : uint8_t { Text, Value, Block, Invalid };
  Kind kind = Kind::Text;
  Word word = Word::Value;
  bool hasElse = false;
  std::string text;   // Text: the text; otherwise the parameter
  std::string lead;   // Value: the text before the marker, put in the same step
  std::string key;    // the parameter upper-cased, as data maps keep their keys
  std::string label;  // the word as written (error texts, data model)
  size_t pos = 0;     // where the marker starts in the expanded text
  uint32_t slot = 0;  // the marker's number in its tree (a renderer's look-up hints)
  bool prefixed = false;  // the name may start "SESS:" or "MERCH:"
  bool quick = false;     // "=" or "$" of a plain data name (Renderer::Quick)
  std::vector<TemplateNode> body, elseBody;
};

namespace {

// Where each piece of the expanded text came from, for error positions.
struct SourcePiece {
  size_t outStart;
  int source;  // index into TemplateTree::sources
  size_t srcStart;
};

struct SourceText {
  std::string name;
  std::string text;
};

}  // namespace

struct TemplateTree {
  std::string name;
  std::vector<TemplateNode> nodes;
  std::vector<std::string> parseErrors;
  uint32_t slots = 0;  // markers numbered
  // Per marker: where its field was found last, kept from page to page (a
  // guess that is checked, so renders at once may overwrite each other's).
  std::unique_ptr<std::atomic<uint32_t>[]> hints;
  // The size of the last page rendered: the next one is reserved whole.
  mutable std::atomic<size_t> lastSize{0};
  std::deque<SourceText> sources;  // outer expansions hold references into it
  std::vector<SourcePiece> pieces;

  // " at line L, column C" (+ " of <file template>" inside an include).
  std::string Where(size_t pos) const {
    if (pieces.empty()) return "";
    auto it = std::upper_bound(pieces.begin(), pieces.end(), pos,
                               [](size_t p, const SourcePiece& s) { return p < s.outStart; });
    if (it != pieces.begin()) --it;
    const SourceText& src = sources[it->source];
    std::string r = LineCol(src.text, it->srcStart + (pos - it->outStart));
    if (it->source != 0) r += " of " + src.name;
    return r;
  }
};

namespace {

// ---- Pre-pass: includes ------------------------------------------------------------------------

class PrePass {
 public:
  explicit PrePass(TemplateTree& tree) : tree_(tree) {}

  std::string Run(const std::string& name, const std::string& text) {
    std::string out;
    stack_.push_back(LowerAscii(name));
    Expand(0, text, out);
    return out;
  }

 private:
  void Piece(int source, size_t srcStart, size_t outStart) {
    tree_.pieces.push_back({outStart, source, srcStart});
  }

  // Copies `text` (source number `source`) into out, replacing include
  // markers by their file templates. Extend markers are made brace markers;
  // the parser turns them into nodes that print the data value as text.
  void Expand(int source, const std::string& text, std::string& out) {
    size_t pos = 0;
    Piece(source, 0, out.size());
    while (pos < text.size()) {
      size_t b = text.find("{{include ", pos), c = text.find("<!--include ", pos);
      size_t e = text.find("<!--extend ", pos);
      size_t at = std::min({b, c, e});
      if (at == std::string::npos) break;
      const bool comment = at != b;
      const size_t openLen = at == b ? 10 : (at == c ? 12 : 11);
      const std::string closer = comment ? "-->" : "}}";
      size_t close = text.find(closer, at + openLen);
      if (close == std::string::npos) {
        pos = at + openLen;  // the parser reports the missing closer
        continue;
      }
      out.append(text, pos, at - pos);
      std::string param = ALLTRIM(std::string_view(text).substr(at + openLen, close - at - openLen));
      size_t next = close + closer.size();
      if (at == e) {
        Piece(source, at, out.size());
        out += "{{extend " + param + "}}";
        Piece(source, next, out.size());
        pos = next;
        continue;
      }
      Include(source, at, param, out);
      pos = next;
      Piece(source, pos, out.size());
    }
    out.append(text, pos, std::string::npos);
  }

  void Include(int source, size_t at, const std::string& param, std::string& out) {
    auto where = [&] {
      std::string w = LineCol(tree_.sources[source].text, at);
      if (source != 0) w += " of " + tree_.sources[source].name;
      return w;
    };
    std::string key = LowerAscii(param);
    if (std::find(stack_.begin(), stack_.end(), key) != stack_.end()) {
      tree_.parseErrors.push_back("Template " + param + " includes itself {{include " + param +
                                  "}}" + where());
      return;
    }
    if (int(stack_.size()) > kIncludeDepth) {
      tree_.parseErrors.push_back("Includes nested too deep {{include " + param + "}}" + where());
      return;
    }
    std::string error;
    auto text = READTEMPLATEFILE(param, &error);
    if (!text) {
      // A missing template is reported in READTEMPLATE's own words; a name
      // refused for leaving the folder also says where it was written.
      const bool missing = error.rfind("Template not found ", 0) == 0;
      tree_.parseErrors.push_back(missing ? error : error + where());
      return;
    }
    if (out.size() + text->size() > kExpandedMax || tree_.sources.size() >= kIncludesMax) {
      tree_.parseErrors.push_back("Template too large with {{include " + param + "}}" + where());
      return;
    }
    tree_.sources.push_back({param, *text});
    int mine = int(tree_.sources.size()) - 1;
    stack_.push_back(key);
    Expand(mine, tree_.sources[mine].text, out);
    stack_.pop_back();
  }

  TemplateTree& tree_;
  std::vector<std::string> stack_;
};

// ---- Parser ----------------------------------------------------------------------------------------

class Parser {
 public:
  Parser(TemplateTree& tree, const std::string& text) : tree_(tree), t_(text) {}

  void Run() {
    size_t pos = 0;
    End end;
    ParseLevel(pos, tree_.nodes, end, 0);
    // A closer at the top level ends the template; the rest is dropped.
    FoldLeads(tree_.nodes);
  }

 private:
  struct End {
    bool found = false;    // a closer or separator ended the level
    std::string marker;    // the marker exactly as written
    std::string word;
  };

  // A text followed by a value marker becomes the marker's lead: the
  // renderer puts both in one step (a statement line is half texts).
  static void FoldLeads(std::vector<TemplateNode>& nodes) {
    std::vector<TemplateNode> folded;
    folded.reserve(nodes.size());
    for (TemplateNode& n : nodes) {
      FoldLeads(n.body);
      FoldLeads(n.elseBody);
      if (n.kind == TemplateNode::Kind::Value && !folded.empty() &&
          folded.back().kind == TemplateNode::Kind::Text) {
        n.lead = std::move(folded.back().text);
        folded.pop_back();
      }
      folded.push_back(std::move(n));
    }
    nodes = std::move(folded);
  }

  void Add(std::vector<TemplateNode>& nodes, size_t from, size_t to) {
    if (to <= from) return;
    if (!nodes.empty() && nodes.back().kind == TemplateNode::Kind::Text) {
      nodes.back().text.append(t_, from, to - from);
      return;
    }
    TemplateNode n;
    n.kind = TemplateNode::Kind::Text;
    n.text.assign(t_, from, to - from);
    n.pos = from;
    nodes.push_back(std::move(n));
  }

  // Parses entries up to a closer or the end; pos is left after the closer.
  void ParseLevel(size_t& pos, std::vector<TemplateNode>& nodes, End& end, int depth) {
    while (pos < t_.size()) {
      size_t b = t_.find("{{", pos), c = t_.find("<!--#", pos);
      size_t at = std::min(b, c);
      if (at == std::string::npos) break;
      Add(nodes, pos, at);
      const bool comment = at == c && c < b;
      const size_t openLen = comment ? 5 : 2;
      const char* closer = comment ? "-->" : "}}";
      size_t close = t_.find(closer, at + openLen);
      if (close == std::string::npos) {
        tree_.parseErrors.push_back("No closing tag for {{" +
                                    UTF8LEFT(std::string_view(t_).substr(at + openLen), 20) +
                                    tree_.Where(at));
        Add(nodes, at, t_.size());
        pos = t_.size();
        return;
      }
      std::string inner = t_.substr(at + openLen, close - at - openLen);
      size_t next = close + (comment ? 3 : 2);
      size_t blank = inner.find(' ');
      std::string word = blank == std::string::npos ? inner : inner.substr(0, blank);
      std::string param = blank == std::string::npos ? "" : ALLTRIM(inner.substr(blank + 1));
      pos = next;
      if (IsEnder(word, t_.substr(at, next - at))) {
        end.found = true;
        end.marker = t_.substr(at, next - at);
        end.word = word;
        return;
      }
      TemplateNode n;
      n.pos = at;
      n.slot = tree_.slots++;
      n.label = word;
      n.text = param;
      n.kind = TemplateNode::Kind::Value;
      n.word = Word::Invalid;
      bool known = false;
      for (const auto& w : kWords)
        if (word == w.text) {
          n.word = w.word;
          known = true;
          break;
        }
      if (!known) {
        if (word == "include" || (word == "extend" && comment)) {
          n.kind = TemplateNode::Kind::Invalid;  // left over after the pre-pass
        } else if (word == "extend") {
          n.word = Word::Extend;
        } else {
          // A marker holding only a data name prints that value; the word is
          // the name, and what follows a blank is not part of it.
          n.word = Word::Value;
          n.label = "=";
          n.text = word;
        }
      }
      n.key = UpperAscii(n.text);
      n.prefixed = n.text.size() > 5 && (n.text[4] == ':' || n.text[5] == ':');
      n.quick = !n.prefixed && (n.word == Word::Value || n.word == Word::Money);
      if (n.word == Word::If || n.word == Word::Has || n.word == Word::Loop ||
          n.word == Word::With) {
        n.kind = TemplateNode::Kind::Block;
        if (depth >= kNestMax) {
          tree_.parseErrors.push_back("Blocks nested too deep {{" + word + " " + param + "}}" +
                                      tree_.Where(at));
          Add(nodes, at, t_.size());
          pos = t_.size();
          return;
        }
        // A block without its closer is dropped and parsing of this level stops.
        if (!Block(n, pos, depth)) return;
        nodes.push_back(std::move(n));
        continue;
      }
      nodes.push_back(std::move(n));
    }
    if (pos < t_.size()) {
      Add(nodes, pos, t_.size());
      pos = t_.size();
    }
  }

  bool Block(TemplateNode& n, size_t& pos, int depth) {
    const size_t after = pos;
    End end;
    ParseLevel(pos, n.body, end, depth + 1);
    const std::string head = "{{" + n.label + " " + n.text + "}}";
    if (n.word == Word::If || n.word == Word::Has) {
      if (end.found && (end.marker == "{{else}}" || end.marker == "<!--#else-->")) {
        n.hasElse = true;
        end = End();
        ParseLevel(pos, n.elseBody, end, depth + 1);
      }
      static const char* kClosers[] = {"{{endif}}", "<!--#endif-->", "{{endhas}}",
                                       "<!--#endhas-->"};
      if (!end.found || std::none_of(std::begin(kClosers), std::end(kClosers),
                                     [&](const char* s) { return end.marker == s; })) {
        tree_.parseErrors.push_back("No {{endif/endhas}} tag for " + head + " ->" +
                                    UTF8LEFT(std::string_view(t_).substr(after), 20));
        return false;
      }
      return true;
    }
    if (n.word == Word::Loop) {
      if (!end.found || (end.marker != "{{endloop}}" && end.marker != "<!--#endloop-->")) {
        tree_.parseErrors.push_back("No {{endloop}} tag for " + head);
        return false;
      }
      return true;
    }
    if (!end.found || (end.marker != "{{endwith}}" && end.marker != "<!--#endwith-->")) {
      tree_.parseErrors.push_back("No {{endwith}} tag for " + head);
      return false;
    }
    return true;
  }

  TemplateTree& tree_;
  const std::string& t_;
};

std::shared_ptr<const TemplateTree> Build(const std::string& text, const std::string& name) {
  auto tree = std::make_shared<TemplateTree>();
  tree->name = name;
  tree->sources.push_back({name, text});
  PrePass pre(*tree);
  std::string expanded = pre.Run(name, text);
  Parser parser(*tree, expanded);
  parser.Run();
  tree->hints = std::make_unique<std::atomic<uint32_t>[]>(tree->slots);
  return tree;
}

// ---- Cache of parsed templates --------------------------------------------------------------------
// Keyed by name and text: a stored template that changes is parsed again.
// Trees that include file templates are not kept, so an edited file is read
// at the next expansion.

struct Cache {
  std::mutex mutex;
  std::unordered_multimap<size_t, std::shared_ptr<const TemplateTree>> trees;
};
Cache& TheCache() {
  static Cache c;
  return c;
}

std::shared_ptr<const TemplateTree> Parsed(const std::string& text, const std::string& name) {
  const size_t h = std::hash<std::string_view>()(text) * 31 + std::hash<std::string_view>()(name);
  Cache& c = TheCache();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto [from, to] = c.trees.equal_range(h);
    for (auto it = from; it != to; ++it)
      if (it->second->name == name && it->second->sources.front().text == text) return it->second;
  }
  auto tree = Build(text, name);
  if (tree->sources.size() == 1) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.trees.size() >= kCacheMax) c.trees.clear();
    c.trees.emplace(h, tree);
  }
  return tree;
}

// ---- Value lookup ----------------------------------------------------------------------------------

bool LookupIn(const Value& source, const std::string& name, Value& out);

// The value without a copy when the source holds it (a hash); else looked up
// into `store`. nullptr when not found.
const Value* PeekIn(const Value& source, const std::string& name, Value& store) {
  if (source.IsMap() && source.Map().IgnoresCase()) return source.Map().Find(name);
  return LookupIn(source, name, store) ? &store : nullptr;
}

// Money as templates print it, appended: "$ 1,234.50", in French
// "1234,50 $". No picture width: a million or more is printed whole. The
// digits are made in place (in 64 bits while the amount fits).
// The digits of 0 to 99, two by two.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Room for the text of any amount: up to 39 digits, their commas and signs.
using MoneyBuffer = std::array<char, 96>;

// MoneyText for the amounts of nearly every page: in whole cents already (no
// rounding) and within 64 bits. Written from the right into `buf`; an empty
// view leaves the rest to the general way.
std::string_view CentsMoneyText(const Decimal& amount, bool french, MoneyBuffer& buf) {
  const int scale = amount.Scale();
  if (scale < 0 || scale > 2) return {};
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
  const Decimal::i128 m = amount.Mantissa();
  if (m > kLimit || m < -kLimit) return {};
  int64_t cents = static_cast<int64_t>(m);
  for (int k = scale; k < 2; ++k) cents *= 10;
  const bool negative = cents < 0;
  uint64_t u = static_cast<uint64_t>(negative ? -cents : cents);
  char* const end = buf.data() + buf.size();
  char* p = end;
  if (french) {
    *--p = '$';
    *--p = ' ';
  }
  const unsigned c = static_cast<unsigned>(u % 100) * 2;
  u /= 100;
  *--p = kPairs[c + 1];
  *--p = kPairs[c];
  *--p = french ? ',' : '.';
  // Whole units in groups of three, a comma between groups in English.
  while (u >= 1000) {
    const unsigned g = static_cast<unsigned>(u % 1000);
    u /= 1000;
    const unsigned lo = (g % 100) * 2;
    *--p = kPairs[lo + 1];
    *--p = kPairs[lo];
    *--p = static_cast<char>('0' + g / 100);
    if (!french) *--p = ',';
  }
  const unsigned w = static_cast<unsigned>(u);
  if (w >= 10) {
    const unsigned lo = (w % 100) * 2;
    *--p = kPairs[lo + 1];
    *--p = kPairs[lo];
    if (w >= 100) *--p = static_cast<char>('0' + w / 100);
  } else {
    *--p = static_cast<char>('0' + w);
  }
  if (negative) *--p = '-';
  if (!french) {
    *--p = ' ';
    *--p = '$';
  }
  return {p, static_cast<size_t>(end - p)};
}

// The text of an amount as templates print it, made in `buf`.
std::string_view MoneyText(const Decimal& amount, bool french, MoneyBuffer& buf) {
  if (std::string_view cents = CentsMoneyText(amount, french, buf); !cents.empty()) return cents;
  const Decimal r = amount.Scale() <= 2 ? amount : amount.Round(2);
  const bool negative = r.IsNegative();
  // The digits of the amount in cents, backwards; at least "0.00".
  char digits[48];
  int n = 0;
  Decimal::i128 m = r.Mantissa();
  const bool lowest = m == std::numeric_limits<Decimal::i128>::min();  // has no negation
  if (negative && !lowest) m = -m;
  if (lowest || (r.Scale() < 2 && m > std::numeric_limits<Decimal::i128>::max() / 100)) {
    // Too large to count in cents: the digits of its plain text.
    const std::string fixed = r.Abs().ToFixed(2);
    for (size_t i = fixed.size(); i-- > 0;)
      if (fixed[i] != '.') digits[n++] = fixed[i];
  } else {
    for (int k = r.Scale(); k < 2; ++k) m *= 10;
    if (m <= static_cast<Decimal::i128>(UINT64_MAX)) {
      // Two digits a step.
      uint64_t u = static_cast<uint64_t>(m);
      while (u >= 100) {
        const unsigned k = static_cast<unsigned>(u % 100) * 2;
        u /= 100;
        digits[n++] = kPairs[k + 1];
        digits[n++] = kPairs[k];
      }
      digits[n++] = static_cast<char>('0' + u % 10);
      if (u >= 10) digits[n++] = static_cast<char>('0' + u / 10);
      while (n < 3) digits[n++] = '0';
    } else {
      do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
      } while (m != 0 || n < 3);
    }
  }
  // The whole text made in the buffer from the left.
  char* const text = buf.data();
  char* p = text;
  if (!french) {
    *p++ = '$';
    *p++ = ' ';
  }
  if (negative) *p++ = '-';
  // Whole digits, a comma before each group of three in English.
  int group = (n - 2) % 3 == 0 ? 3 : (n - 2) % 3;
  for (int i = n - 1; i >= 2; --i) {
    *p++ = digits[i];
    if (--group == 0) {
      if (!french && i > 2) *p++ = ',';
      group = 3;
    }
  }
  *p++ = french ? ',' : '.';
  *p++ = digits[1];
  *p++ = digits[0];
  if (french) {
    *p++ = ' ';
    *p++ = '$';
  }
  return {text, static_cast<size_t>(p - text)};
}

void AppendTemplateMoney(std::string& out, const Decimal& amount, bool french) {
  MoneyBuffer buf;
  out += MoneyText(amount, french, buf);
}

// The page being rendered. Its string is kept at full length while the
// renderer writes and cut to what was written at the end, so the short
// pieces a page is made of (markup between markers, a value's text) are
// copied in place by a few moves, not by a library call each.
class Page {
 public:
  Page(std::string& text, size_t expected) : text_(text) {
    text_.resize(std::max(expected, size_t(256)));
    base_ = at_ = text_.data();
    end_ = at_ + text_.size();
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // The length written.
  size_t Size() const { return static_cast<size_t>(at_ - base_); }
  // Cuts the string to what was written.
  void Close() { text_.resize(Size()); }

  [[gnu::always_inline]] void Put(std::string_view s) {
    const size_t n = s.size();
    if (static_cast<size_t>(end_ - at_) < n) Grow(n);
    if (n <= 32) CopyShort(at_, s.data(), n);
    else std::memcpy(at_, s.data(), n);
    at_ += n;
  }

  // & < > and the double quote as HTML entities, the runs between them put whole.
  void Escaped(std::string_view s) {
    HtmlEscapeRuns(s, [this](std::string_view run) { Put(run); });
  }

  // A data value put in raw: as it is, except that it cannot open an HTML
  // comment, so no value can carry a mail's override block or hide markup.
  void Raw(std::string_view s) {
    size_t from = 0, at;
    while ((at = s.find("<!--", from)) != std::string_view::npos) {
      Put(s.substr(from, at - from));
      Put("&lt;!--");
      from = at + 4;
    }
    Put(s.substr(from));
  }

  void Money(const Decimal& amount, bool french) {
    MoneyBuffer buf;
    Put(MoneyText(amount, french, buf));
  }

 private:
  // Up to 32 bytes as two overlapping moves of the largest size that fits.
  [[gnu::always_inline]] static void CopyShort(char* d, const char* s, size_t n) {
    if (n >= 16) {
      Move<16>(d, s);
      Move<16>(d + n - 16, s + n - 16);
    } else if (n >= 8) {
      Move<8>(d, s);
      Move<8>(d + n - 8, s + n - 8);
    } else if (n >= 4) {
      Move<4>(d, s);
      Move<4>(d + n - 4, s + n - 4);
    } else {
      for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
  }
  template <size_t N>
  [[gnu::always_inline]] static void Move(char* d, const char* s) {
    std::memcpy(d, s, N);
  }

  [[gnu::noinline]] void Grow(size_t n) {
    const size_t used = Size();
    text_.resize(std::max(text_.size() * 2, used + n));
    base_ = text_.data();
    at_ = base_ + used;
    end_ = base_ + text_.size();
  }

  std::string& text_;
  char* base_;  // text_'s characters
  char* at_;    // where the next piece goes
  char* end_;
};

std::string_view TrimView(std::string_view s) {
  const char* b = s.data();
  const char* e = b + s.size();
  while (b != e && *b == ' ') ++b;
  while (e != b && e[-1] == ' ') --e;
  return {b, static_cast<size_t>(e - b)};
}

bool LookupIn(const Value& source, const std::string& name, Value& out) {
  if (source.IsMap()) {
    const ValueMap& m = source.Map();
    if (const Value* v = m.Find(name)) {
      out = *v;
      return true;
    }
    if (!m.IgnoresCase()) {
      const std::string want = UpperAscii(name);
      for (const auto& [k, v] : m)
        if (UpperAscii(k) == want) {
          out = v;
          return true;
        }
    }
    return false;
  }
  if (source.IsObject() && source.ObjectPtr()) {
    const Object* o = source.ObjectPtr().get();
    if (auto* t = dynamic_cast<const TemplateObject*>(o)) return t->TemplateMember(name, out);
    if (auto* r = dynamic_cast<const CargoTable*>(o)) {
      if (!r->HasMember(name)) return false;
      out = r->Get(name);
      return true;
    }
  }
  return false;
}

// ---- "exp": the expression evaluator ------------------------------------------------------------------
// Literals, data names, + - * / and parentheses, and a fixed list of pure
// functions. Nothing else is run.

class ExpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Expression {
 public:
  Expression(const std::string& text, std::function<bool(const std::string&, Value&)> lookup,
             bool french)
      : s_(text), lookup_(std::move(lookup)), french_(french) {}

  Value Run() {
    if (s_.size() > 2000) throw ExpError("expression too long");
    Value v = Sum(0);
    Blanks();
    if (p_ < s_.size()) throw ExpError("unexpected \"" + s_.substr(p_, 10) + "\"");
    return v;
  }

 private:
  void Blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  bool Eat(char c) {
    Blanks();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  static Decimal Num(const Value& v, const char* what) {
    if (!v.IsNumber()) throw ExpError(std::string(what) + " needs a number");
    return v.Number();
  }
  static const std::string& Txt(const Value& v, const char* what) {
    if (!v.IsText()) throw ExpError(std::string(what) + " needs a text");
    return v.Text();
  }
  static Date Day(const Value& v, const char* what) {
    if (!v.IsDate()) throw ExpError(std::string(what) + " needs a date");
    return v.DateValue();
  }
  static int Int(const Value& v, const char* what, int lo, int hi) {
    Decimal n = Num(v, what);
    if (n < Decimal(lo) || n > Decimal(hi)) throw ExpError(std::string(what) + " out of range");
    return int(n.ToInt64());
  }
  static Value CheckedText(std::string s) {
    if (s.size() > (1u << 20)) throw ExpError("text too long");
    return Value(std::move(s));
  }

  Value Sum(int depth) {
    Value v = Product(depth);
    for (;;) {
      if (Eat('+')) {
        Value r = Product(depth);
        if (v.IsText() && r.IsText()) v = CheckedText(v.Text() + r.Text());
        else if (v.IsDate() && r.IsNumber()) v = Value(v.DateValue().AddDays(Int(r, "+", -1000000, 1000000)));
        else if (v.IsNumber() && r.IsNumber()) v = Value(v.Number() + r.Number());
        else throw ExpError("+ of unlike values");
      } else if (Eat('-')) {
        Value r = Product(depth);
        if (v.IsDate() && r.IsNumber()) v = Value(v.DateValue().AddDays(-Int(r, "-", -1000000, 1000000)));
        else if (v.IsDate() && r.IsDate()) v = Value(Decimal(v.DateValue() - r.DateValue()));
        else v = Value(Num(v, "-") - Num(r, "-"));
      } else {
        return v;
      }
    }
  }
  Value Product(int depth) {
    Value v = Unary(depth);
    for (;;) {
      if (Eat('*')) v = Value(Num(v, "*") * Num(Unary(depth), "*"));
      else if (Eat('/')) v = Value(Num(v, "/") / Num(Unary(depth), "/"));  // by 0 gives 0
      else return v;
    }
  }
  Value Unary(int depth) {
    if (depth > 64) throw ExpError("nested too deep");
    if (Eat('-')) return Value(-Num(Unary(depth + 1), "-"));
    if (Eat('+')) return Value(Num(Unary(depth + 1), "+"));
    return Primary(depth);
  }
  Value Primary(int depth) {
    Blanks();
    if (p_ >= s_.size()) throw ExpError("missing value");
    char c = s_[p_];
    if (c == '(') {
      ++p_;
      Value v = Sum(depth + 1);
      if (!Eat(')')) throw ExpError("missing )");
      return v;
    }
    if (c == '"' || c == '\'') {
      size_t end = s_.find(c, p_ + 1);
      if (end == std::string::npos) throw ExpError("unclosed text");
      Value v(s_.substr(p_ + 1, end - p_ - 1));
      p_ = end + 1;
      return v;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      if (s_.compare(p_, 3, ".T.") == 0 || s_.compare(p_, 3, ".t.") == 0) {
        p_ += 3;
        return Value(true);
      }
      if (s_.compare(p_, 3, ".F.") == 0 || s_.compare(p_, 3, ".f.") == 0) {
        p_ += 3;
        return Value(false);
      }
      size_t start = p_;
      while (p_ < s_.size() && ((s_[p_] >= '0' && s_[p_] <= '9') || s_[p_] == '.')) ++p_;
      auto d = Decimal::Parse(s_.substr(start, p_ - start));
      if (!d) throw ExpError("bad number " + s_.substr(start, p_ - start));
      return Value(*d);
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = p_;
      while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) ||
                                s_[p_] == '_' || s_[p_] == ':'))
        ++p_;
      std::string id = s_.substr(start, p_ - start);
      if (Eat('(')) {
        Array args;
        if (!Eat(')')) {
          do {
            args.push_back(Sum(depth + 1));
          } while (Eat(','));
          if (!Eat(')')) throw ExpError("missing ) after " + id);
        }
        return Call(UpperAscii(id), args);
      }
      Value v;
      if (!lookup_ || !lookup_(id, v)) throw ExpError("unknown name " + id);
      if (v.IsNil()) v = Value("");
      return v;
    }
    throw ExpError("unexpected \"" + s_.substr(p_, 10) + "\"");
  }

  Value Call(const std::string& f, const Array& a) {
    auto need = [&](size_t lo, size_t hi) {
      if (a.size() < lo || a.size() > hi) throw ExpError(f + "() takes " + std::to_string(lo) +
                                                         (hi != lo ? " to " + std::to_string(hi) : "") +
                                                         " arguments");
    };
    const Date today = Date::FromText8(DTNOW());
    if (f == "UPPER") return need(1, 1), Value(UpperAscii(Txt(a[0], "UPPER")));
    if (f == "LOWER") return need(1, 1), Value(LowerAscii(Txt(a[0], "LOWER")));
    if (f == "ALLTRIM" || f == "TRIM") return need(1, 1), Value(ALLTRIM(Txt(a[0], "ALLTRIM")));
    if (f == "LTRIM") return need(1, 1), Value(LTRIM(Txt(a[0], "LTRIM")));
    if (f == "RTRIM") return need(1, 1), Value(RTRIM(Txt(a[0], "RTRIM")));
    if (f == "LEN") return need(1, 1), Value(Decimal(int64_t(Txt(a[0], "LEN").size())));
    if (f == "LEFT") {
      need(2, 2);
      return Value(UTF8LEFT(Txt(a[0], "LEFT"), size_t(Int(a[1], "LEFT", 0, 1 << 20))));
    }
    if (f == "RIGHT") {
      need(2, 2);
      const std::string& s = Txt(a[0], "RIGHT");
      size_t n = size_t(Int(a[1], "RIGHT", 0, 1 << 20));
      return Value(n >= s.size() ? s : s.substr(s.size() - n));
    }
    if (f == "SUBSTR") {
      need(2, 3);
      const std::string& s = Txt(a[0], "SUBSTR");
      size_t start = size_t(Int(a[1], "SUBSTR", 1, 1 << 20)) - 1;
      size_t n = a.size() > 2 ? size_t(Int(a[2], "SUBSTR", 0, 1 << 20)) : std::string::npos;
      return Value(start >= s.size() ? std::string() : s.substr(start, n));
    }
    if (f == "REPLICATE" || f == "SPACE") {
      std::string s = " ";
      int n;
      if (f == "SPACE") {
        need(1, 1);
        n = Int(a[0], "SPACE", 0, 10000);
      } else {
        need(2, 2);
        s = Txt(a[0], "REPLICATE");
        n = Int(a[1], "REPLICATE", 0, 10000);
      }
      if (s.size() * size_t(n) > 100000) throw ExpError(f + "() too long");
      std::string r;
      for (int i = 0; i < n; ++i) r += s;
      return Value(r);
    }
    if (f == "PADL" || f == "PADR") {
      need(2, 2);
      std::string s = a[0].IsNumber() ? STRT(a[0].Number()) : Txt(a[0], f.c_str());
      size_t n = size_t(Int(a[1], f.c_str(), 0, 10000));
      if (s.size() >= n) return Value(s.substr(0, n));
      std::string pad(n - s.size(), ' ');
      return Value(f == "PADL" ? pad + s : s + pad);
    }
    if (f == "STR") {
      // Right-aligned in the width (10 by default); too wide gives stars.
      need(1, 3);
      Decimal n = Num(a[0], "STR");
      int w = a.size() > 1 ? Int(a[1], "STR", 1, 40) : 10;
      int d = a.size() > 2 ? Int(a[2], "STR", 0, 18) : 0;
      std::string t = n.Round(d).ToFixed(d);
      if (int(t.size()) > w) return Value(std::string(size_t(w), '*'));
      return Value(std::string(size_t(w) - t.size(), ' ') + t);
    }
    if (f == "VAL") {
      need(1, 1);
      return Value(Decimal::FromText(ALLTRIM(Txt(a[0], "VAL"))));
    }
    if (f == "ROUND") {
      need(2, 2);
      return Value(Num(a[0], "ROUND").Round(Int(a[1], "ROUND", 0, 18)));
    }
    if (f == "INT") return need(1, 1), Value(Num(a[0], "INT").Trunc(0));
    if (f == "ABS") return need(1, 1), Value(Num(a[0], "ABS").Abs());
    if (f == "MAX" || f == "MIN") {
      need(2, 2);
      Decimal x = Num(a[0], f.c_str()), y = Num(a[1], f.c_str());
      return Value(f == "MAX" ? std::max(x, y) : std::min(x, y));
    }
    if (f == "MONEY") return need(1, 1), Value(TEMPLATEMONEY(Num(a[0], "MONEY"), french_));
    if (f == "STRC") return need(1, 1), Value(STRC(Num(a[0], "STRC")));
    if (f == "DATE") return need(0, 0), Value(today);
    if (f == "DTNOW") return need(0, 0), Value(DTNOW());
    if (f == "TIME") {
      need(0, 0);
      std::string now = DTNOW();
      return Value(now.substr(8, 2) + ":" + now.substr(10, 2) + ":" + now.substr(12, 2));
    }
    if (f == "DTOC") return need(1, 1), Value(Day(a[0], "DTOC").Display());
    if (f == "DTOS") return need(1, 1), Value(Day(a[0], "DTOS").Text8());
    if (f == "CTOD") return need(1, 1), Value(Date::FromDisplay(Txt(a[0], "CTOD")));
    if (f == "YEAR") return need(1, 1), Value(Decimal(Day(a[0], "YEAR").Year()));
    if (f == "MONTH") return need(1, 1), Value(Decimal(Day(a[0], "MONTH").Month()));
    if (f == "DAY") return need(1, 1), Value(Decimal(Day(a[0], "DAY").Day()));
    if (f == "CMONTH") return need(1, 1), Value(MONTHNAME(Day(a[0], "CMONTH")));
    if (f == "ADDMONTHS") {
      need(2, 2);
      return Value(Day(a[0], "ADDMONTHS").AddMonths(Int(a[1], "ADDMONTHS", -12000, 12000)));
    }
    throw ExpError("unknown function " + f + "()");
  }

  const std::string& s_;
  size_t p_ = 0;
  std::function<bool(const std::string&, Value&)> lookup_;
  bool french_;
};

// ---- Renderer --------------------------------------------------------------------------------------------

class Renderer {
 public:
  Renderer(const TemplateTree& tree, const TemplateContext& ctx, bool debug,
           std::vector<std::string>& errors)
      : tree_(tree), ctx_(ctx), debug_(debug), errors_(errors), hints_(tree.hints.get()) {}

  void Render(const std::vector<TemplateNode>& nodes, const Value& data, Page& out) {
    // The data as a hash that ignores case, when it is one: most markers
    // read it by the short way.
    const MapRef& map = data.MapPtr();
    const ValueMap* hash = map && map->IgnoresCase() ? map.get() : nullptr;
    for (const TemplateNode& n : nodes) {
      if (Full(out)) return;
      switch (n.kind) {
        case TemplateNode::Kind::Text:
          out.Put(n.text);
          break;
        case TemplateNode::Kind::Value:
          if (!n.lead.empty()) {
            out.Put(n.lead);
            if (Full(out)) return;
          }
          if (!(hash && n.quick && Quick(n, *hash, out))) ValueNode(n, data, out);
          break;
        case TemplateNode::Kind::Block:
          BlockNode(n, data, out);
          break;
        case TemplateNode::Kind::Invalid:
          Error("Invalid tag [" + n.label + "]", true, out);
          break;
      }
    }
  }

 private:
  // True once the page is past its limit; the error is listed the first time.
  bool Full(Page& out) {
    if (out.Size() <= kOutputMax) return false;
    if (!tooLarge_) {
      tooLarge_ = true;
      Error("Template output too large", false, out);
    }
    return true;
  }

  void Error(const std::string& message, bool marker, Page& out) {
    if (errors_.size() >= kErrorsMax) {  // a loop over many rows must not make a huge mail
      ++suppressed;
      return;
    }
    errors_.push_back(message);
    if (debug_ && marker)
      out.Put("<font color=\"red\">{{ERROR " + std::to_string(errors_.size()) + "}}</font>");
  }

  // A data name; "SESS:" and "MERCH:" names go to the session data and the merchant.
  enum class Found { Yes, No, NoMerchant };
  Found Lookup(const Value& data, const std::string& name, Value& out) const {
    if (name.size() > 5 && UpperAscii(name.substr(0, 5)) == "SESS:")
      return LookupIn(ctx_.session, name.substr(5), out) ? Found::Yes : Found::No;
    if (name.size() > 6 && UpperAscii(name.substr(0, 6)) == "MERCH:") {
      if (!ctx_.merchant || !ctx_.merchant->field) return Found::NoMerchant;
      return ctx_.merchant->field(name.substr(6), out) ? Found::Yes : Found::No;
    }
    return LookupIn(data, name, out) ? Found::Yes : Found::No;
  }

  const Value* Peek(const Value& data, const TemplateNode& n, Value& store, Found& found) const {
    const std::string& name = n.text;
    if (n.prefixed) {
      found = Lookup(data, name, store);
      return found == Found::Yes ? &store : nullptr;
    }
    const ValueMap* m = data.IsMap() ? &data.Map() : nullptr;
    const Value* v = m && m->IgnoresCase() ? Hinted(*m, n) : PeekIn(data, name, store);
    found = v ? Found::Yes : Found::No;
    return v;
  }

  // A field of a hash that ignores case. Rows of a loop are mostly built
  // alike, so the place the marker found its field last time is tried first:
  // a key there spelt as the marker spells it, or that reads the same in
  // upper case, is the field (a hash holds each upper-case key once);
  // otherwise the hash looks it up.
  [[gnu::always_inline]] const Value* Hinted(const ValueMap& m, const TemplateNode& n) const {
    const std::vector<ValueMap::Entry>& items = m.Entries();
    std::atomic<uint32_t>& hint = hints_[n.slot];
    const uint32_t at = hint.load(std::memory_order_relaxed);
    if (at < items.size()) {
      const std::string& key = items[at].first;
      if (Same(key, n.text) || SameUpper(key, n.key)) return &items[at].second;
    }
    const Value* v = m.FindNormalized(n.key);
    if (v)
      hint.store(static_cast<uint32_t>((reinterpret_cast<const char*>(v) -
                                        reinterpret_cast<const char*>(&items.front().second)) /
                                       sizeof(ValueMap::Entry)),
                 std::memory_order_relaxed);
    return v;
  }

  // Field names are short: compared in place by two overlapping words, no
  // call and no step per letter.
  static bool Same(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char *x = a.data(), *y = b.data();
    if (n >= 8 && n <= 16) return Word8(x) == Word8(y) && Word8(x + n - 8) == Word8(y + n - 8);
    if (n >= 4 && n < 8) return Word4(x) == Word4(y) && Word4(x + n - 4) == Word4(y + n - 4);
    if (n < 4) return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
    return std::memcmp(x, y, n) == 0;
  }
  static uint64_t Word8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static uint32_t Word4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }

  // `key` as the hash keeps it ignoring case: ASCII letters upper-cased.
  static bool SameUpper(const std::string& key, const std::string& upper) {
    if (key.size() != upper.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
      char c = key[i];
      if (c >= 'a' && c <= 'z') c = char(c - 32);
      if (c != upper[i]) return false;
    }
    return true;
  }

  // The value's text; false (with the error) for a kind that has none.
  bool ToText(const Value& v, const std::string& name, std::string& text, Page& out) {
    switch (v.kind()) {
      case Value::Kind::Text:
        text.assign(TrimView(v.Text()));  // blanks only, as ALLTRIM
        return true;
      case Value::Kind::Number:
        text = STRT(v.Number());
        return true;
      case Value::Kind::Date:
        text = v.DateValue().Display();  // the empty date too: "  /  /  "
        return true;
      case Value::Kind::Object:
        if (auto* t = dynamic_cast<const TemplateObject*>(v.ObjectPtr().get())) {
          text = t->TemplateText();
          return true;
        }
        [[fallthrough]];
      default:
        text.clear();
        Error("Data for Param [" + name + "] has invalid type - " + std::string(1, v.Letter()),
              true, out);
        return false;
    }
  }

  // Money from a number, or from a text that reads as one ("$", "," and blanks
  // are allowed; the decimal point stays).
  bool ToMoney(const Value& v, const std::string& name, std::string& text, Page& out) {
    text.clear();
    Decimal amount;
    if (!ToAmount(v, name, amount, out)) return false;
    AppendTemplateMoney(text, amount, ctx_.french);
    return true;
  }

  // The amount of a money parameter; false (with the error) when it has none.
  bool ToAmount(const Value& v, const std::string& name, Decimal& amount, Page& out) {
    if (v.IsNumber()) {
      amount = v.Number();
    } else if (v.IsText() || v.IsNil()) {
      std::string digits;
      for (char c : v.Text())
        if (c != '$' && c != ',' && c != ' ') digits += c;
      if (!digits.empty()) {
        auto d = Decimal::Parse(digits);
        if (!d) {
          Error("Data for Param [" + name + "] is not an amount - " + HTMLESCAPE(UTF8LEFT(v.Text(), 40)),
                true, out);
          return false;
        }
        amount = *d;
      }
    } else {
      Error("Data for Param [" + name + "] has invalid type - " + std::string(1, v.Letter()), true,
            out);
      return false;
    }
    return true;
  }

  void Emit(Word w, const std::string& text, Page& out) {
    if (w == Word::Base64 || w == Word::File64) {
      out.Put(TDecode::Encode64(text));
    } else if (w == Word::Raw || w == Word::SessRaw || w == Word::MerchRaw) {
      out.Raw(text);
    } else {
      out.Escaped(text);
    }
  }

  // The markers of most pages: a text or an amount of the data hash, found
  // where the last row held it. False leaves the marker to ValueNode, which
  // finds the field again and reports what is wrong with it.
  bool Quick(const TemplateNode& n, const ValueMap& hash, Page& out) const {
    const Value* pv = Hinted(hash, n);
    if (!pv) return false;
    if (n.word == Word::Money) {
      if (!pv->IsNumber()) return false;
      out.Money(pv->Number(), ctx_.french);
      return true;
    }
    if (!pv->IsText()) return false;
    out.Escaped(TrimView(pv->Text()));
    return true;
  }

  void ValueNode(const TemplateNode& n, const Value& data, Page& out) {
    const std::string& name = n.text;
    Value v;
    std::string text;
    switch (n.word) {
      case Word::Sess:
      case Word::SessRaw:
      case Word::SessMoney:
        if (!LookupIn(ctx_.session, name, v)) {
          Error("Session data not found {{sess " + name + "}}", false, out);
          return;
        }
        if (n.word == Word::SessMoney ? ToMoney(v, name, text, out) : ToText(v, name, text, out))
          Emit(n.word, text, out);
        return;
      case Word::Merch:
      case Word::MerchRaw:
        if (!ctx_.merchant || !ctx_.merchant->field) {
          Error("No merchant active {{merch " + name + "}}", true, out);
          return;
        }
        if (!ctx_.merchant->field(name, v)) {
          Error("Merchant data not found {{merch " + name + "}}", false, out);
          return;
        }
        if (ToText(v, name, text, out)) Emit(n.word, text, out);
        return;
      case Word::File:
      case Word::File64: {
        std::string error;
        auto content = TemplateFile(name, &error);
        if (!content) {
          Error(error + tree_.Where(n.pos), true, out);
          return;
        }
        Emit(n.word, *content, out);
        return;
      }
      case Word::Exp: {
        try {
          Expression e(
              name,
              [&](const std::string& id, Value& r) { return Lookup(data, id, r) == Found::Yes; },
              ctx_.french);
          v = e.Run();
        } catch (const ExpError& x) {
          Error("Invalid expression {{exp " + name + "}} - " + x.what(), true, out);
          return;
        } catch (const DecimalOverflow&) {
          Error("Invalid expression {{exp " + name + "}} - number too large", true, out);
          return;
        }
        if (v.IsLogical()) text = v.Logical() ? ".T." : ".F.";
        else if (!ToText(v, name, text, out)) return;
        Emit(n.word, text, out);
        return;
      }
      case Word::Object: {
        Found f = Lookup(data, name, v);
        if (f != Found::Yes) {
          Error("Object Param [" + name + "] not found in Data", true, out);
          return;
        }
        auto* t = v.IsObject() ? dynamic_cast<const TemplateObject*>(v.ObjectPtr().get()) : nullptr;
        if (!t) {
          Error("Data for object Param [" + name + "] has invalid type - " +
                    std::string(1, v.Letter()),
                true, out);
          return;
        }
        out.Put(t->TemplateHtml());
        return;
      }
      case Word::Extend: {
        // The data value's text exactly as it is: never parsed as template.
        if (Lookup(data, name, v) != Found::Yes) {
          Error("Param [" + name + "] not found in Data", true, out);
          return;
        }
        if (ToText(v, name, text, out)) out.Raw(text);
        return;
      }
      case Word::Invalid:
        Error("Invalid tag [" + n.label + "]", true, out);
        return;
      default:
        break;
    }
    // "=", ":", "$", "%" over the data.
    Found f;
    const Value* pv = Peek(data, n, v, f);
    if (f == Found::NoMerchant) {
      Error("No merchant active {{merch " + name.substr(6) + "}}", true, out);
      return;
    }
    if (!pv) {
      Error("Param [" + name + "] not found in Data", true, out);
      return;
    }
    // Money and plain texts go straight into the page: money is digits,
    // signs and separators (nothing to escape), a text is escaped from the
    // data as it stands.
    if (n.word == Word::Money) {
      Decimal amount;
      if (ToAmount(*pv, name, amount, out)) out.Money(amount, ctx_.french);
      return;
    }
    if (n.word == Word::Value && pv->IsText()) {
      out.Escaped(TrimView(pv->Text()));
      return;
    }
    std::string& buf = buf_;
    if (ToText(*pv, name, buf, out)) Emit(n.word, buf, out);
  }

  void BlockNode(const TemplateNode& n, const Value& data, Page& out) {
    const std::string& name = n.text;
    Value store;
    Found f;
    const Value* pv = Peek(data, n, store, f);
    const Value& v = pv ? *pv : store;
    const std::string letter(1, v.Letter());
    switch (n.word) {
      case Word::If:
        if (f != Found::Yes) {
          Error("Param [" + name + "] not found in Data", true, out);
          Render(n.elseBody, data, out);
          return;
        }
        if (!v.IsLogical()) {
          Error("Data for if Param [" + name + "] has invalid type - " + letter, true, out);
          return;
        }
        Render(v.Logical() ? n.body : n.elseBody, data, out);
        return;
      case Word::Has: {
        bool present = false;
        if (f == Found::Yes) {
          switch (v.kind()) {
            case Value::Kind::Nil:
              break;
            case Value::Kind::Text:
              present = !ALLTRIM(v.Text()).empty();
              break;
            case Value::Kind::Number:
              present = !v.Number().IsZero();
              break;
            case Value::Kind::Array:
              present = v.ArrayPtr() && !v.ArrayPtr()->empty();
              break;
            case Value::Kind::Map:
              present = v.MapPtr() && !v.MapPtr()->Empty();
              break;
            default:
              Error("Data for has Param [" + name + "] has invalid type - " + letter, true, out);
              return;
          }
        }
        Render(present ? n.body : n.elseBody, data, out);
        return;
      }
      case Word::Loop:
        if (f != Found::Yes) {
          Error("Param [" + name + "] not found in Data", true, out);
          return;
        }
        if (!v.IsArray()) {
          Error("Data for loop Param [" + name + "] has invalid type - " + letter, true, out);
          return;
        }
        if (const ArrayRef& items = v.ArrayPtr()) {
          ArrayRef keep = items;  // the body cannot free the array under us
          for (size_t i = 0; i < keep->size(); ++i) Render(n.body, (*keep)[i], out);
        }
        return;
      case Word::With:
        if (f != Found::Yes) {
          Error("With Param [" + name + "] not found in Data", true, out);
          return;
        }
        if (!v.IsMap() && !v.IsObject()) {
          Error("Data for with Param [" + name + "] has invalid type - " + letter, true, out);
          return;
        }
        Render(n.body, v, out);
        return;
      default:
        Error("Invalid tag [" + n.label + "]", true, out);
        return;
    }
  }

  static std::optional<std::string> TemplateFile(const std::string& name, std::string* error);

  const TemplateTree& tree_;
  const TemplateContext& ctx_;
  bool debug_;
  std::vector<std::string>& errors_;
  bool tooLarge_ = false;
  std::string buf_;  // a value's text, reused from marker to marker
  std::atomic<uint32_t>* hints_;  // the tree's: where each marker's field was found last

 public:
  size_t suppressed = 0;  // errors past kErrorsMax, counted only
};

// A path inside the template folder, or nullopt for a name that would leave it.
std::optional<fs::path> InsideTemplateFolder(const std::string& name) {
  std::string n = UOSFILENAME(name);
  if (n.empty() || n.front() == '/' || n.find('\0') != std::string::npos) return std::nullopt;
  fs::path rel(n);
  for (const auto& part : rel)
    if (part == "..") return std::nullopt;
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::path(TEMPLATEFOLDER()), ec);
  if (ec) return std::nullopt;
  fs::path full = fs::weakly_canonical(folder / rel, ec);
  if (ec) return std::nullopt;
  // A link inside the folder must not lead out of it either.
  auto f = folder.begin(), p = full.begin();
  for (; f != folder.end(); ++f, ++p)
    if (p == full.end() || *f != *p) return std::nullopt;
  if (p == full.end()) return std::nullopt;  // the folder itself
  return full;
}

std::optional<std::string> ReadWhole(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  if (fs::file_size(p, ec) > kExpandedMax) return std::nullopt;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string s;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
  std::fclose(f);
  return s;
}

std::optional<std::string> Renderer::TemplateFile(const std::string& name, std::string* error) {
  auto path = InsideTemplateFolder(name);
  if (!path) {
    *error = "File [" + name + "] is outside the template folder";
    return std::nullopt;
  }
  auto text = ReadWhole(*path);
  if (!text) *error = "File [" + name + "] not found";
  return text;
}

std::string TemplateName(const std::string& name, const Value& data, const std::string& text) {
  if (!name.empty()) return name;
  if (data.IsObject() && data.ObjectPtr()) return data.ObjectPtr()->ClassName();
  std::string r;
  for (char c : text) {
    if (r.size() >= 20) break;
    if (c != ' ') r += c;
  }
  return r;
}

void Model(const std::vector<TemplateNode>& nodes, const std::string& prefix, std::string& out) {
  for (const TemplateNode& n : nodes) {
    if (n.kind == TemplateNode::Kind::Text) continue;
    if (n.kind == TemplateNode::Kind::Invalid) {
      out += prefix + "INVALID TAG " + n.label + "\r\n";
      continue;
    }
    switch (n.word) {
      case Word::If:
        out += prefix + PadR("if (L)", 7) + "=>" + n.text + " then \r\n";
        Model(n.body, prefix + "  ", out);
        if (n.hasElse) {
          out += prefix + "else\r\n";
          Model(n.elseBody, prefix + "  ", out);
        }
        break;
      case Word::Loop:
        out += prefix + "loop []" + "=>" + n.text + "\r\n";
        Model(n.body, prefix + n.text + "[n]=>", out);
        break;
      case Word::With:
        out += prefix + PadR("with", 7) + "=>" + n.text + "\r\n";
        Model(n.body, prefix + n.text + "=>", out);
        break;
      case Word::Has:
      case Word::Invalid:
        out += prefix + "INVALID TAG " + n.label + "\r\n";
        break;
      default:
        out += prefix + PadR(n.label, 7) + "=>" + n.text + "\r\n";
        break;
    }
  }
}

std::mutex gSourceMutex;
TemplateMerchantSource gMerchantSource;

}  // namespace

// ---- Public calls ------------------------------------------------------------------------------------

std::string UHTMLENCODE(const std::string& text) {
  std::string r;
  r.reserve(text.size() + 16);
  HTMLESCAPEINTO(r, text);
  return r;
}

std::string UOSFILENAME(const std::string& path) {
  std::string r = path;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

std::string TEMPLATEMONEY(const Decimal& amount, bool french) {
  std::string out;
  AppendTemplateMoney(out, amount, french);
  return out;
}

std::string TEMPLATEFOLDER() {
  return CPROGRAMFOLDER + "tpl/";
}

std::optional<std::string> READTEMPLATEFILE(const std::string& name, std::string* error) {
  std::string file = UOSFILENAME(name);
  if (!EndsWithNoCase(file, ".html")) file += ".html";
  auto missing = [&] {
    if (error) *error = "Template not found " + TEMPLATEFOLDER() + file;
    return std::nullopt;
  };
  if (ALLTRIM(name).empty()) return missing();
  auto path = InsideTemplateFolder(file);
  if (!path) {
    if (error) *error = "Template name leaves the template folder " + name;
    return std::nullopt;
  }
  auto text = ReadWhole(*path);
  if (!text) return missing();
  return text;
}

std::string READTEMPLATE(const std::string& name) {
  std::string error;
  auto text = READTEMPLATEFILE(name, &error);
  if (text) return *text;
  std::string report = "<hr><h3>Template Errors : " + name + "</h3><p>(1) " + error + "</p><hr>";
  if (!DEBUGMODE) ERRSENDEMAIL("Template Errors : " + UTF8LEFT(name, 100), report);
  return "";
}

TemplateOutcome TEMPLATEEXPAND(const std::string& text, const TemplateContext& context,
                               const std::string& name, bool debug) {
  TemplateOutcome r;
  const std::string shown = TemplateName(name, context.data, text);
  std::optional<std::string> file;  // the file template when no text is given
  if (text.empty()) {
    std::string error;
    file = READTEMPLATEFILE(shown, &error);
    if (!file) r.errors.push_back(error);
  }
  if (r.errors.empty()) {
    const std::string& body = file ? *file : text;
    auto tree = Parsed(body, shown);
    r.errors = tree->parseErrors;
    Page page(r.html, std::max(body.size() + body.size() / 2,
                               tree->lastSize.load(std::memory_order_relaxed)));
    Renderer renderer(*tree, context, debug, r.errors);
    renderer.Render(tree->nodes, context.data, page);
    page.Close();
    // A page of a megabyte or more grows as it goes: one huge page must not
    // make every later one reserve as much.
    tree->lastSize.store(std::min(r.html.size() + r.html.size() / 8, size_t(1) << 20),
                         std::memory_order_relaxed);
    if (renderer.suppressed)
      r.errors.push_back("... and " + std::to_string(renderer.suppressed) + " more errors");
  }
  if (!r.errors.empty()) {
    r.errorText = "<hr><h3>Template Errors : " + shown + "</h3>";
    for (size_t i = 0; i < r.errors.size(); ++i)
      r.errorText += "<p>(" + std::to_string(i + 1) + ") " + r.errors[i] + "</p><hr>";
  }
  return r;
}

std::string EXPANDTEMPLATE(const std::string& text, const Value& data, const std::string& name,
                           bool french, const Value& session, TemplateMerchantRef merchant) {
  TemplateContext ctx;
  ctx.data = data;
  ctx.session = session;
  ctx.merchant = std::move(merchant);
  ctx.french = french;
  TemplateOutcome r = TEMPLATEEXPAND(text, ctx, name, DEBUGMODE);
  if (r.errors.empty()) return r.html;
  if (DEBUGMODE) {
    size_t end = r.html.find_last_not_of(" \t\r\n");
    size_t at = end == std::string::npos || end < 6 ? std::string::npos : end - 6;
    if (at != std::string::npos && LowerAscii(r.html.substr(at, 7)) == "</html>")
      r.html.insert(at, r.errorText);
    else
      r.html += r.errorText;
  } else {
    // The list goes in the body: a subject holds 255 characters at most.
    ERRSENDEMAIL("Template Errors : " + UTF8LEFT(TemplateName(name, data, text), 100), r.errorText);
  }
  return r.html;
}

std::string TEMPLATEMODEL(const std::string& text) {
  auto tree = Parsed(text, TemplateName("", Value(), text));
  std::string out;
  Model(tree->nodes, "", out);
  if (!tree->parseErrors.empty()) {
    out += "\r\nERRORS\r\n";
    for (const auto& e : tree->parseErrors) out += e + "\r\n";
  }
  return out;
}

void TEMPLATESETMERCHANTSOURCE(TemplateMerchantSource source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gMerchantSource = std::move(source);
}

TemplateMerchantRef TEMPLATEMERCHANT(const std::string& merchId) {
  TemplateMerchantSource source;
  {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    source = gMerchantSource;
  }
  if (source) return source(merchId);
  // Without the merchants module: the stored row's columns and cargo tags.
  MapRef row = SQLGETHASH("SELECT * FROM merchant WHERE MerchID = %1", merchId);
  if (!row || row->Empty()) return nullptr;
  auto m = std::make_shared<TemplateMerchant>();
  m->merchId = merchId;
  m->dealer = int(row->Get("Dealer").Number().ToInt64());
  auto cargo = std::make_shared<TagValue>(row->Get("Cargo").Text());
  m->french = cargo->Get("Lang") == "F";
  m->field = [row, cargo](const std::string& name, Value& out) {
    if (const Value* v = row->Find(name); v && UpperAscii(name) != "CARGO") {
      out = *v;
      return true;
    }
    if (cargo->IsValue(name)) {
      out = Value(cargo->Get(name));
      return true;
    }
    return false;
  };
  return m;
}

void TEMPLATECACHECLEAR() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.trees.clear();
}

size_t TEMPLATECACHESIZE() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.trees.size();
}
