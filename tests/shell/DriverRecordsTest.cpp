// The test driver prints a record for every kind of question or message
// the Operator interface can ask, with the answer it gave from the file. A
// table holds one row per kind; the interface's own header is read, so a
// kind added there without a row here (and a record in the driver) fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "common/FileProc.h"
#include "support/driver/DriverOperator.h"

namespace {

// The names of the Operator interface's virtual members, from its header.
std::set<std::string> InterfaceKinds() {
  // The header's path comes from the parent folder of CORVANTA_DB_DIR plus src/common/Operator.h.
  // If the file cannot be found or read, or the class text changes shape, the set comes back
  // empty, and the ASSERT_FALSE after the loop fails.
  const auto header =
      std::filesystem::path(CORVANTA_DB_DIR).parent_path() / "src" / "common" / "Operator.h";
  const std::string text = MEMOREAD(header.string());
  // Only the text from "class Operator {" up to the first "\n};" after it is scanned, so the class
  // must close with "};" at the start of a line. If either marker is missing, the function returns
  // an empty set.
  const size_t start = text.find("class Operator {");
  const size_t end = text.find("\n};", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  const std::string body = text.substr(start, end - start);
  std::set<std::string> names;
  // The regex takes the last word before the first "(" that follows "virtual", which skips any
  // return type. For example, "virtual std::optional<bool> YesNoCancel(" captures YesNoCancel, and
  // "virtual ~Operator(" captures Operator.
  const std::regex member(R"(virtual\s+[^;{(]*?\b(\w+)\s*\()");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member);
       it != std::sregex_iterator(); ++it)
    if ((*it)[1].str() != "Operator") names.insert((*it)[1].str());  // not the destructor
  return names;
}

// One row per interface member. The answers are queued before ask runs, and records are the exact
// lines, in order, that the driver must print.
struct Kind {
  const char* name;                             // the interface's member
  std::vector<std::string> answers;             // from the answers file
  std::function<void(Operator&)> ask;           // the program asking
  std::vector<std::string> records;             // what the driver prints
};

TEST(DriverRecords, EveryKindOfQuestionPrintsItsRecordAndAnswer) {
  std::vector<std::string> scanned;
  // Each row's lambda makes the calls and checks each returned value. The ConfirmScan row's answer
  // line "yes|SN2" prints only ANSWER "yes", and it writes into scanned, which the lambda captures
  // by reference.
  const std::vector<Kind> kinds = {
      {"Message", {}, [](Operator& o) { o.Message(MsgKind::Stop, "T", "Refused"); },
       {"MESSAGE STOP \"T\" \"Refused\""}},
      {"YesNo", {"yes"}, [](Operator& o) { EXPECT_TRUE(o.YesNo("T", "Go?", true)); },
       {"YESNO \"T\" \"Go?\"", "ANSWER \"yes\""}},
      {"OkCancel", {"cancel"}, [](Operator& o) { EXPECT_FALSE(o.OkCancel("T", "Save?")); },
       {"OKCANCEL \"T\" \"Save?\"", "ANSWER \"cancel\""}},
      {"RetryCancel", {"retry"},
       [](Operator& o) { EXPECT_TRUE(o.RetryCancel("T", "Up-to-date\r\nPress RETRY")); },
       {"RETRYCANCEL \"T\" \"Up-to-date\\r\\nPress RETRY\"", "ANSWER \"retry\""}},
      {"YesNoCancel", {"no"},
       [](Operator& o) { EXPECT_EQ(o.YesNoCancel("T", "Keep?"), std::optional<bool>(false)); },
       {"YESNOCANCEL \"T\" \"Keep?\"", "ANSWER \"no\""}},
      {"Input", {"42"},
       [](Operator& o) { EXPECT_EQ(o.Input("T", "Count", "1"), std::optional<std::string>("42")); },
       {"INPUT \"T\" \"Count\"", "ANSWER \"42\""}},
      {"InputChecked", {"toolong", "ok"},
       [](Operator& o) {
         // maxLength 3 rejects "toolong" (7 characters) with an EXCLAMATION message, so the
         // question is asked again and takes the second queued answer "ok". That is why the row
         // lists two INPUT/ANSWER rounds.
         InputRule rule;
         rule.maxLength = 3;
         EXPECT_EQ(o.InputChecked("T", "Code", "", rule), std::optional<std::string>("ok"));
       },
       {"INPUT \"T\" \"Code\"", "ANSWER \"toolong\"",
        "MESSAGE EXCLAMATION \"T\" \"At most 3 characters, please (7 were given)\"",
        "INPUT \"T\" \"Code\"", "ANSWER \"ok\""}},
      {"ConfirmScan", {"yes|SN2"},
       [&scanned](Operator& o) { EXPECT_TRUE(o.ConfirmScan("T", "Next?", false, scanned)); },
       {"YESNO \"T\" \"Next?\"", "ANSWER \"yes\""}},
      {"Status", {}, [](Operator& o) { o.Status("Posting"); }, {"STATUS \"Posting\""}},
      {"Select", {"2"},
       [](Operator& o) {
         SelectRequest r;
         r.title = "Pick";
         r.items = {"A", "B"};
         EXPECT_EQ(o.Select(r).choice, 2);
       },
       {"SELECT \"Pick\" \"A|B\"", "ANSWER \"2\""}},
      {"Form", {"x|y"},
       [](Operator& o) {
         FormRequest r;
         r.title = "Form";
         // With two fields, the record lists "One|Two", and the single answer "x|y" holds one
         // value per field.
         r.fields = {{"One", Value(""), "", {}}, {"Two", Value(""), "", {}}};
         EXPECT_TRUE(o.Form(r).has_value());
       },
       {"FORM \"Form\" \"One|Two\"", "ANSWER \"x|y\""}},
      {"PickFile", {"/tmp/a.csv"},
       [](Operator& o) {
         EXPECT_EQ(o.PickFile("Open", "/tmp", "*.csv", false),
                   std::optional<std::string>("/tmp/a.csv"));
       },
       {"PICKFILE \"Open\" \"/tmp\"", "ANSWER \"/tmp/a.csv\""}},
      {"PickFolder", {"/tmp/out"},
       [](Operator& o) {
         EXPECT_EQ(o.PickFolder("Folder", "/tmp"), std::optional<std::string>("/tmp/out"));
       },
       {"PICKFOLDER \"Folder\" \"/tmp\"", "ANSWER \"/tmp/out\""}},
      {"ShowText", {"new"},
       [](Operator& o) {
         // The read-only call prints TEXT INFO and takes no answer. Only the editable call prints
         // EDITTEXT and uses the queued "new".
         o.ShowText("Read", "text", false);
         EXPECT_EQ(o.ShowText("Edit", "old", true), std::optional<std::string>("new"));
       },
       {"TEXT INFO \"Read\" \"text\"", "EDITTEXT \"Edit\" \"old\"", "ANSWER \"new\""}},
      {"Wait", {}, [](Operator& o) { o.Wait("Loading"); }, {"WAIT \"Loading\""}},
      {"EditList", {"a|c"},
       [](Operator& o) {
         ListEditRequest r;
         r.caption = "Items";
         r.items = {"a", "b"};
         EXPECT_EQ(o.EditList(r), std::optional<std::vector<std::string>>(
                                     std::vector<std::string>{"a", "c"}));
       },
       {"EDITLIST \"Items\" \"a|b\"", "ANSWER \"a|c\""}},
  };

  // tabled collects every row's name for the two-way check against the header after the loop.
  std::set<std::string> tabled;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    tabled.insert(k.name);
    std::ostringstream out;
    // A fresh operator for each row keeps one row's output and unused answers from reaching the
    // next.
    driver::DriverOperator op(out);
    for (const auto& a : k.answers) op.Answer(a);
    k.ask(op);
    std::string expected;
    // Every record ends in a newline, so the comparison checks order and completeness together.
    for (const auto& r : k.records) expected += r + "\n";
    EXPECT_EQ(out.str(), expected);
    // A leftover answer means the interface asked fewer questions than the row claims.
    EXPECT_TRUE(op.answers.empty());
  }
  const std::set<std::string> interface = InterfaceKinds();
  // Without this, a failed header parse would let the loop below pass with nothing checked.
  ASSERT_FALSE(interface.empty());
  for (const auto& name : interface)
    EXPECT_TRUE(tabled.count(name)) << "Operator::" << name
                                    << " has no row here: give it a driver record "
                                       "(tests/support/driver/DriverOperator.h, "
                                       "docs/TESTDRIVER.md) and a row";
  // The reverse check: a row whose member was renamed or removed from the interface fails as well.
  for (const auto& name : tabled) EXPECT_TRUE(interface.count(name)) << name;
}

}  // namespace
