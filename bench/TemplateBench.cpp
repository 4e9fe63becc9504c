// Renders a statement-sized template (a merchant's heading, 80 transaction
// lines with amounts, totals and conditional notes) many times through the
// template engine, against the plainest way to make the same text: a lean
// writer that appends its literal pieces, and escapes and formats the same
// values, straight into one reserved buffer. Both are timed best of three.
//   build/bench/bench_template [renders|smoke]
#include <cstdio>
#include <string>

#include "common/Globals.h"
#include "gen/BenchUtil.h"
#include "shell/TemplateEngine.h"

namespace {

constexpr int kLines = 80;

const char* kTemplate =
    "<html><head><style>td{padding:2px}</style></head><body>\n"
    "<h1>Statement for {{Name}}</h1>\n"
    "<p>Merchant {{MerchID}} - {{Address}}<br>Period {{From}} to {{To}}</p>\n"
    "{{if Overdue}}<p class=\"warn\">Your account is overdue: {{$ Overdue Amount}}</p>{{endif}}\n"
    "<table><tr><th>Date</th><th>Card</th><th>Reference</th><th>Amount</th><th>Fee</th></tr>\n"
    "{{loop Lines}}<tr><td>{{Date}}</td><td>{{Card}}</td><td>{{Ref}}</td>"
    "<td>{{$ Amount}}</td><td>{{$ Fee}}</td></tr>\n{{endloop}}"
    "</table>\n"
    "<p>Total sales {{$ Total}}; fees {{$ Fees}}; net deposit {{$ Net}}</p>\n"
    "{{has Note}}<p>{{Note}}</p>{{else}}<p>Thank you for your business.</p>{{endhas}}\n"
    "</body></html>\n";

struct Line {
  std::string date, card, ref;
  Decimal amount, fee;
};

struct Statement {
  std::string name = "O'Brien & Sons <Laval>", merchId = "M0004711",
              address = "12 rue Principale, Laval QC";
  Date from = Date::FromYMD(2026, 11, 1), to = Date::FromYMD(2026, 11, 30);
  std::vector<Line> lines;
  Decimal total, fees;
  std::string note = "New rates start on January 1.";
};

Statement MakeStatement() {
  Statement s;
  for (int i = 0; i < kLines; ++i) {
    Line l;
    l.date = Date::FromYMD(2026, 11, 1 + i % 30).Display();
    l.card = "****" + std::to_string(1000 + (i * 37) % 9000);
    l.ref = "REF" + std::to_string(900000 + i * 13);
    l.amount = Decimal::FromParts(1000 + (i * 7919) % 250000, 2);
    l.fee = Decimal::FromParts(25 + (i * 31) % 400, 2);
    s.total += l.amount;
    s.fees += l.fee;
    s.lines.push_back(l);
  }
  return s;
}

Value DataOf(const Statement& s) {
  MapRef d = NewMap();
  d->Set("Name", Value(s.name));
  d->Set("MerchID", Value(s.merchId));
  d->Set("Address", Value(s.address));
  d->Set("From", Value(s.from));
  d->Set("To", Value(s.to));
  d->Set("Overdue", Value(false));
  d->Set("Overdue Amount", Value(Decimal(0)));
  Array lines;
  for (const Line& l : s.lines) {
    MapRef m = NewMap();
    m->Set("Date", Value(l.date));
    m->Set("Card", Value(l.card));
    m->Set("Ref", Value(l.ref));
    m->Set("Amount", Value(l.amount));
    m->Set("Fee", Value(l.fee));
    lines.push_back(Value(m));
  }
  d->Set("Lines", Value(lines));
  d->Set("Total", Value(s.total));
  d->Set("Fees", Value(s.fees));
  d->Set("Net", Value(s.total - s.fees));
  d->Set("Note", Value(s.note));
  return Value(d);
}

// The lean writer of the same output: one reserved buffer, every value
// escaped and every amount formatted straight into it, no string made per
// value. Its functions start on a cache line: placed anywhere else by the
// linker its loops ran up to a tenth slower, which flattered the engine.
[[gnu::aligned(64)]] void Escaped(std::string& o, std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* entity;
    switch (s[i]) {
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '&': entity = "&amp;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    o.append(s.data() + from, i - from);
    o += entity;
    from = i + 1;
  }
  o.append(s.data() + from, s.size() - from);
}

// "$ 1,234.50" (money as templates print it), digits made in place.
[[gnu::aligned(64)]] void Money(std::string& o, const Decimal& amount) {
  const Decimal r = amount.Round(2);
  Decimal::i128 m = r.Mantissa();
  for (int k = r.Scale(); k < 2; ++k) m *= 10;
  const bool negative = m < 0;
  uint64_t u = static_cast<uint64_t>(negative ? -m : m);  // the statement's amounts fit
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 || n < 3);
  o += "$ ";
  if (negative) o += '-';
  for (int i = n - 1; i >= 2; --i) {
    o += digits[i];
    if (i > 2 && (i - 2) % 3 == 0) o += ',';
  }
  o += '.';
  o += digits[1];
  o += digits[0];
}

// "mm/dd/yy", as Date::Display writes it.
[[gnu::aligned(64)]] void Day(std::string& o, const Date& d) {
  int y = d.Year() % 100, m = d.Month(), day = d.Day();
  const char text[8] = {char('0' + m / 10), char('0' + m % 10), '/', char('0' + day / 10),
                        char('0' + day % 10), '/', char('0' + y / 10), char('0' + y % 10)};
  o.append(text, 8);
}

[[gnu::aligned(64)]] void Plain(const Statement& s, std::string& o) {
  o.clear();
  o += "<html><head><style>td{padding:2px}</style></head><body>\n<h1>Statement for ";
  Escaped(o, s.name);
  o += "</h1>\n<p>Merchant ";
  Escaped(o, s.merchId);
  o += " - ";
  Escaped(o, s.address);
  o += "<br>Period ";
  Day(o, s.from);
  o += " to ";
  Day(o, s.to);
  o += "</p>\n\n<table><tr><th>Date</th><th>Card</th><th>Reference</th><th>Amount</th>"
       "<th>Fee</th></tr>\n";
  for (const Line& l : s.lines) {
    o += "<tr><td>";
    Escaped(o, l.date);
    o += "</td><td>";
    Escaped(o, l.card);
    o += "</td><td>";
    Escaped(o, l.ref);
    o += "</td><td>";
    Money(o, l.amount);
    o += "</td><td>";
    Money(o, l.fee);
    o += "</td></tr>\n";
  }
  o += "</table>\n<p>Total sales ";
  Money(o, s.total);
  o += "; fees ";
  Money(o, s.fees);
  o += "; net deposit ";
  Money(o, s.total - s.fees);
  o += "</p>\n<p>";
  Escaped(o, s.note);
  o += "</p>\n</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  // 50,000 renders make a round last about half a second a side: rounds of
  // 10,000 (0.13-0.18 s) measured mostly the machine's swings.
  const long renders = BenchSize(argc > 1 ? argv[1] : nullptr, 50000, 50);
  CPROGRAMFOLDER = "/nonexistent-template-bench/";
  const Statement s = MakeStatement();
  TemplateContext ctx;
  ctx.data = DataOf(s);

  TemplateOutcome first = TEMPLATEEXPAND(kTemplate, ctx, "Statement");
  std::string plain;
  plain.reserve(16384);
  Plain(s, plain);
  if (!first.errors.empty() || first.html != plain) {
    std::fprintf(stderr, "the engine and the plain text differ (%zu errors)\n%s\n---\n%s\n",
                 first.errors.size(), first.html.c_str(), plain.c_str());
    return 1;
  }
  std::printf("statement template: %zu characters, %d lines, output %zu characters\n",
              std::string(kTemplate).size(), kLines, plain.size());

  // The engine and the reference take turns, so both meet the same load on
  // a shared machine; each is the best of its three rounds, warm. The peak is
  // the engine's first round alone.
  size_t sink = 0;
  std::string out;
  out.reserve(16384);
  double engine = 0, reference = 0;
  long peakKb = 0;
  const long rssBefore = BenchPeakReset();
  for (int round = 0; round < 3; ++round) {
    const double e = BenchTime([&] {
      for (long i = 0; i < renders; ++i)
        sink += TEMPLATEEXPAND(kTemplate, ctx, "Statement").html.size();
    });
    if (round == 0) peakKb = BenchPeakKb();
    const double r = BenchTime([&] {
      for (long i = 0; i < renders; ++i) {
        Plain(s, out);
        sink += out.size();
      }
    });
    if (round == 0 || e < engine) engine = e;
    if (round == 0 || r < reference) reference = r;
  }
  BenchLine("template engine (parsed once, cached)", renders, "renders", engine);
  BenchLine("reference: lean writer into one buffer", renders, "renders", reference);
  std::printf("output checked: %zu characters written\n", sink);
  std::printf("ratio render: %.2f\n", engine / (reference > 0 ? reference : 1e-9));
  std::printf("template engine: resident before %ld kB\n", rssBefore);
  std::printf("peak kB: %ld\n", peakKb);
  return 0;
}
