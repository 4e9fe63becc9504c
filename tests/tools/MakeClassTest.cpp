// Make Record Class from Table: the class text of a real table, written to
// the program folder and compiled with the build's own compiler.
#include <filesystem>
#include <fstream>
#include <set>

#include "ToolsFixture.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "data/TMySQL.h"
#include "platform/ProcessRun.h"
#include "shell/Settings.h"
#include "tools/MakeClass.h"

namespace fs = std::filesystem;

namespace {

// The compiler's verdict on a translation unit (no object written).
ProcessResult Compile(const fs::path& source) {
  std::vector<std::string> args = {CORVANTA_CXX, "-std=c++20", "-fsyntax-only", "-Wall",
                                   "-Wextra", "-Werror"};
  const std::string includes = CORVANTA_INCLUDES;
  std::set<std::string> seen;
  // CORVANTA_INCLUDES is a '|'-separated list of folders. Each piece has its trailing slashes
  // trimmed so that "a/" and "a" count once, and empty pieces and repeats are skipped. The bound
  // is <= so the piece after the last bar is read: for "x|y", at=0 yields "x", at=2 yields "y",
  // and at=4 ends the loop.
  for (size_t at = 0; at <= includes.size();) {
    // find returns npos past the last bar, and min clamps that to size so substr takes the rest of
    // the list.
    const size_t bar = std::min(includes.find('|', at), includes.size());
    std::string dir = includes.substr(at, bar - at);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The system folder stays the compiler's own, after its C++ headers.
    if (!dir.empty() && dir != "/usr/include" && seen.insert(dir).second) args.push_back("-I" + dir);
    at = bar + 1;
  }
  // The translation unit goes last, after every flag and include folder.
  args.push_back(source.string());
  ProcessOptions o;
  o.timeoutSeconds = 120;
  return RUNANDWAIT(args, o);
}

class MakeClass : public ToolsFixture {
 protected:
  // When the base fixture skipped or failed, SetUp returns before turning on developer mode.
  // Otherwise it names admin in DeveloperUsers, which together with DEBUGMODE lets the tool ask
  // its questions.
  void SetUp() override {
    ToolsFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DEBUGMODE = true;
    ASSERT_TRUE(SETTSAVEINI("Program", "DeveloperUsers", Value("admin")));
  }
  void TearDown() override {
    // DEBUGMODE is a global, so it is reset here rather than left on for later tests.
    DEBUGMODE = false;
    ToolsFixture::TearDown();
  }
  void Answers(const std::vector<std::string>& answers) {
    // Leftover answers from an earlier run are dropped so they cannot be consumed by the next run
    // of the tool.
    op->answers.clear();
    for (const auto& a : answers) op->Answer(a);
  }
  // The picker's item of a company table, spelt as the server lists it.
  std::string Table(const std::string& name) const {
    // The table name is read back from information_schema so its spelling matches the picker's
    // item exactly.
    return db->Company() + "." +
           db->Scalar("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                      db->Company() + "' AND TABLE_NAME='" + name + "'");
  }
  // The text shown in the viewer, "" when none was.
  std::string Viewed() const {
    // Returns the first Info message whose title starts with the viewer's title prefix.
    for (const auto& s : op->shown)
      if (s.kind == MsgKind::Info && s.title.rfind("Class Definition for ", 0) == 0) return s.text;
    return "";
  }
};

}  // namespace

TEST_F(MakeClass, SourceFollowsTheColumnsAndTheNewestRowsCargoTags) {
  namespace T = MySQLType;
  // This type code has no typed member here. The expected text shows such a column is reached only
  // through Get and Set, with an empty default Value().
  constexpr int kGeometry = 255;
  MakeClassRequest r;
  r.table = "rizuziz.sample";
  r.key = "id";
  r.className = "SampleCls";
  // A fixed now keeps the generated text predictable; its date part is looked for below.
  r.now = "20261215143000";
  r.columns = {{"id", T::Long},      {"Name", T::VarString}, {"Cargo", T::Blob},
               {"Stamp", T::DateTime}, {"Day", T::Date},     {"On", T::Tiny},
               {"Memo", T::Blob},    {"Odd", kGeometry},     {"Seen", T::Timestamp}};
  // With no cargo tags, Cargo becomes neither a member nor an accessor. Each other column gets a
  // macro by its type: Long gives CT_NUMBER, Date gives CT_DATE, Tiny gives CT_LOGICAL, and
  // DateTime and Blob give CT_TEXT.
  const std::string plain = MAKECLASSSOURCE(r);
  EXPECT_EQ(plain.find("CARGO_TEXT"), std::string::npos) << "no tags, no typed accessors";
  EXPECT_EQ(plain.find("\"Cargo\""), std::string::npos) << "Cargo is no member";
  for (const char* line :
       {"CargoTable(\"rizuziz.sample\", \"id\", Members())", "CT_NUMBER(id)", "CT_TEXT(Name)",
        "CT_TEXT(Stamp)", "CT_DATE(Day)", "CT_LOGICAL(On)", "CT_TEXT(Memo)",
        "// \"Odd\": through Get and Set", "Set(\"Stamp\", Value(DTNOW()));",
        "{\"Odd\",   Value()}", "{\"On\",    Value(false)}", "{\"id\",    Value(Decimal(0))}",
        "return \"SAMPLECLS\";", "2026-12-15",
        // A TIMESTAMP is not a DATETIME: no value, not the time of day.
        "// \"Seen\": through Get and Set", "{\"Seen\",  Value()}"})
    EXPECT_NE(plain.find(line), std::string::npos) << line << "\n" << plain;
  // Only the DATETIME column is stamped with DTNOW() in the defaults; the TIMESTAMP column is not.
  EXPECT_EQ(plain.find("Set(\"Seen\""), std::string::npos) << plain;

  // Tags keep the row's order, not sorted order, so B comes before A. "class" (a keyword) and
  // "Name" (a column) get a trailing underscore. "Pay Type" becomes the identifier Pay_Type while
  // the original tag string stays the key.
  r.cargoTags = {"B", "A", "class", "Pay Type", "Name"};
  const std::string tagged = MAKECLASSSOURCE(r);
  const size_t b = tagged.find("CARGO_TEXT(B,"), a = tagged.find("CARGO_TEXT(A,");
  ASSERT_NE(b, std::string::npos) << tagged;
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(b, a) << "the newest row's order";
  for (const char* line : {"\"B\", \"\")", "CARGO_TEXT(class_,", "CARGO_TEXT(Pay_Type,",
                           "\"Pay Type\", \"\")", "CARGO_TEXT(Name_,"})
    EXPECT_NE(tagged.find(line), std::string::npos) << line << "\n" << tagged;

  struct Name {
    const char* name;
    bool ok;
  };
  // Valid identifiers pass. Empty names, names with a leading digit, keywords, and names with a
  // space or punctuation fail. "CargoTable" is accepted while "Table" is refused.
  for (const Name& n : {Name{"SampleCls", true}, Name{"_x1", true}, Name{"", false},
                        Name{"1st", false}, Name{"class", false}, Name{"My Cls", false},
                        Name{"a;b", false}, Name{"CargoTable", true}, Name{"Table", false}})
    EXPECT_EQ(MAKECLASSNAMEOK(n.name), n.ok) << n.name;
  // The proposal drops any schema prefix, capitalises the first letter and appends Cls.
  EXPECT_EQ(MAKECLASSPROPOSAL("rizuziz.templates"), "TemplatesCls");
  EXPECT_EQ(MAKECLASSPROPOSAL("transaction"), "TransactionCls");
  EXPECT_EQ(MAKECLASSFILENAME("TransactionCls"), "AUTO_TransactionCls.h");
}

// The developer picks a company table, its key and the class name; the text
// is shown, written as AUTO_<class>.h, and compiles together with a use of
// every kind of member and accessor.
TEST_F(MakeClass, GeneratesACompilingClassForARealTable) {
  // The second row is inserted last, so it is the newest one. Only its tags (FUNDREF, PARENT,
  // class) should reach the class, never the A of the older row.
  db->Exec("INSERT INTO `" + db->Company() +
           "`.`transaction` (MerchantID, Cargo) VALUES ('OLD00001', 'A=1'), "
           "('M0000001', 'FUNDREF=12&PARENT=7&class=x')");
  // The three answers are the table, the index field and the class name, in the order the tool
  // asks.
  Answers({Table("transaction"), "TranCode", "TranCls"});
  MAKEPRGFROMTABLE();
  // All three answers were consumed, so the tool asked every question.
  ASSERT_EQ(op->answers.size(), 0u);
  ASSERT_FALSE(pop->selects.empty());
  EXPECT_EQ(pop->selects[0].title, "Build CargoTable Data Class");
  const auto& tables = pop->selects[0].items;
  for (const std::string& t : {db->Company() + ".transaction", std::string("rizuziz.workflows"),
                              std::string("gateway.transfers")})
    EXPECT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << t;
  ASSERT_GE(pop->selects.size(), 2u);
  EXPECT_EQ(pop->selects[1].title, "Select the Index Field");
  EXPECT_EQ(pop->selects[1].items.front(), "TranCode");
  // The Cargo column is never offered as the index field.
  EXPECT_EQ(std::count(pop->selects[1].items.begin(), pop->selects[1].items.end(), "Cargo"), 0);

  const fs::path file = PROGRAMPATH("AUTO_TranCls.h");
  ASSERT_TRUE(fs::exists(file)) << ::testing::PrintToString(op->Texts());
  const std::string text = MEMOREAD(file.string());
  // The viewer shows exactly the text written to the file.
  EXPECT_EQ(Viewed(), text);
  EXPECT_NE(text.find("CargoTable(\"transaction\", \"TranCode\", Members())"), std::string::npos);
  EXPECT_NE(text.find("CARGO_TEXT(FUNDREF,"), std::string::npos) << "tags of the newest row";
  EXPECT_EQ(text.find("CARGO_TEXT(A,"), std::string::npos) << "not of an older row";

  // A second class of every kind next to it, and code that uses both.
  namespace T = MySQLType;
  constexpr int kGeometry = 255;
  // Aggregate initialisation in field order: table, columns, key, className, cargoTags, now.
  MakeClassRequest r{"rizuziz.sample",
                     {{"id", T::Long},
                      {"Day", T::Date},
                      {"On", T::Tiny},
                      {"Stamp", T::DateTime},
                      {"Odd", kGeometry},
                      {"Cargo", T::Blob}},
                     "id",
                     "SampleCls",
                     {"Size", "class"},
                     "20261215143000"};
  // The second header is written into the program folder next to the first so that use.cpp can
  // include both.
  ASSERT_TRUE(MEMOWRIT(PROGRAMPATH(MAKECLASSFILENAME("SampleCls")), MAKECLASSSOURCE(r)));
  const fs::path use = PROGRAMPATH("use.cpp");
  // use.cpp touches typed setters and getters, a cargo accessor, the underscored class_ and
  // ClassName. It is only syntax-checked, so the return expression needs to type-check, not to
  // run.
  std::ofstream(use) << "#include \"AUTO_TranCls.h\"\n#include \"AUTO_SampleCls.h\"\n"
                        "int main() {\n"
                        "  TranCls t;\n"
                        "  t.SetMerchantID(\"M0000001\");\n"
                        "  t.SetAmount(Decimal(5));\n"
                        "  t.SetApproved(true);\n"
                        "  t.SetFUNDREF(\"12\");\n"
                        "  SampleCls s;\n"
                        "  s.SetDay(s.Day());\n"
                        "  s.SetSize(s.class_());\n"
                        "  return t.Amount().IsZero() || !t.Approved() || s.On() || "
                        "t.ClassName() != \"TRANCLS\" ? 1 : 0;\n"
                        "}\n";
  const ProcessResult compiled = Compile(use);
  EXPECT_TRUE(compiled.Ok()) << compiled.error << compiled.output << "\n" << text;
}

// No answer to any of the three questions writes nothing; an existing file
// is kept when the developer declines, and the text is shown once more.
TEST_F(MakeClass, CancellingOrDecliningWritesNoFile) {
  const fs::path file = PROGRAMPATH("AUTO_NotesCls.h");
  const std::string notes = Table("Notes");
  // Each answer list stops before writing: cancel at each of the three questions, an empty name,
  // and a name that is not an identifier.
  for (const auto& answers : std::vector<std::vector<std::string>>{
           {"<cancel>"},
           {notes, "<cancel>"},
           {notes, "id", "<cancel>"},
           {notes, "id", ""},
           {notes, "id", "Not A Name"}}) {
    Answers(answers);
    MAKEPRGFROMTABLE();
    EXPECT_FALSE(fs::exists(file)) << answers.back();
  }
  // Only the invalid name raises a Stop box; cancelling and the empty name are silent.
  EXPECT_EQ(Boxes(MsgKind::Stop).size(), 1u) << "the bad name is told";

  // A file that already exists triggers an overwrite question. Answering "no" leaves its content
  // untouched, and the text is shown a second time.
  ASSERT_TRUE(MEMOWRIT(file.string(), "kept"));
  op->shown.clear();
  Answers({notes, "id", "NotesCls", "no"});
  MAKEPRGFROMTABLE();
  EXPECT_EQ(MEMOREAD(file.string()), "kept");
  int views = 0;
  for (const auto& s : op->shown) views += s.title == "Class Definition for NotesCls";
  EXPECT_EQ(views, 2);

  // Answering "yes" replaces the kept file with the generated class.
  Answers({notes, "id", "NotesCls", "yes"});
  MAKEPRGFROMTABLE();
  EXPECT_NE(MEMOREAD(file.string()).find("class NotesCls : public CargoTable"), std::string::npos);
}

// Outside developer mode, without the letter or without being named in the
// INI file, the tool asks nothing.
TEST_F(MakeClass, RunsOnlyForADeveloperInDeveloperMode) {
  struct Case {
    bool debug;
    const char* letters;
    const char* developers;
  };
  // Each case removes exactly one condition: developer mode, the user's "X" letter, or the user
  // being named in DeveloperUsers.
  for (const Case& c : {Case{false, "VX", "admin"}, Case{true, "V", "admin"},
                        Case{true, "VX", "bob"}}) {
    DEBUGMODE = c.debug;
    SIGNINTESTUSER("admin", c.letters);
    ASSERT_TRUE(SETTSAVEINI("Program", "DeveloperUsers", Value(c.developers)));
    pop->selects.clear();
    Answers({Table("Notes"), "id", "NotesCls"});
    MAKEPRGFROMTABLE();
    // No picker opened and all three queued answers remain, so the tool stopped before its first
    // question.
    EXPECT_TRUE(pop->selects.empty()) << c.letters << " " << c.developers;
    EXPECT_EQ(op->answers.size(), 3u);
  }
  EXPECT_FALSE(fs::exists(PROGRAMPATH("AUTO_NotesCls.h")));
}
