// The HTML page builder: byte-exact pieces (statements stored in the
// database hold this text) and escaping of every value put into the page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "statements/HtmlPage.h"

namespace {

// Reads the file as raw bytes, so the CR LF pairs of a page come back exactly as written. A file
// that is missing or empty gives "", which is how the blocks of the last test see that nothing was
// written.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// This is what New("Stmt") writes. Every line ends in CR LF and the title is followed by one
// blank. Each expected string below is this head followed by the case's own piece.
const std::string kHead = "<HTML>\r\n<HEAD>\r\n   <TITLE>Stmt </TITLE>\r\n</HEAD>\r\n<BODY>\r\n";

}  // namespace

// Each case starts a fresh page and compares the whole text. Any extra or missing byte, even a
// blank or a CR LF, fails that case under its name.
TEST(HtmlPage, PiecesAreExact) {
  struct Case {
    const char* name;
    std::function<void(THtml&)> build;
    std::string expected;  // appended after the head
  };
  const std::vector<Case> cases = {
      {"table with both colours",
       [](THtml& h) { h.DefineTable(13, 0, 100, "#000080", "#FFFFFF"); },
       "\r\n\r\n<TABLE  bordercolor=#000080  bgcolor=#FFFFFF border=0  COLS=13 WIDTH=100>\r\n\r\n"},
      {"table without colours",
       [](THtml& h) { h.DefineTable(2, 0, 100); },
       "\r\n\r\n<TABLE border=0  COLS=2 WIDTH=100>\r\n\r\n"},
      {"table without width, border 1",
       [](THtml& h) { h.DefineTable(4, 1); },
       "\r\n\r\n<TABLE border=1  COLS=4>\r\n\r\n"},
      {"table with background only",
       [](THtml& h) { h.DefineTable(3, 2, 50, "", "#FFFFFF"); },
       "\r\n\r\n<TABLE  bgcolor=#FFFFFF border=2  COLS=3 WIDTH=50>\r\n\r\n"},
      {"row of two right cells",
       [](THtml& h) {
         h.NewTableRow("white");
         h.NewTableCell("RIGHT", false).Qqout("1.00").EndTableCell();
         // Cell gives the same bytes as the chained open, Qqout and EndTableCell on the line
         // above, as the two matching TD lines of the expected text show.
         h.Cell("RIGHT", false, "2.00");
         h.EndTableRow();
       },
       "     <TR bgcolor=white>\r\n          <TD ALIGN=RIGHT NOWRAP>1.00</td>\r\n"
       "          <TD ALIGN=RIGHT NOWRAP>2.00</td>\r\n     </TR>\r\n"},
      {"centred cell spanning two",
       [](THtml& h) { h.NewTableCell("CENTER", false, 2); },
       "          <TD ALIGN=CENTER COLSPAN=2 NOWRAP>"},
      {"wrapped cell has no NOWRAP, spans both ways",
       [](THtml& h) { h.NewTableCell("LEFT", true, 3, 2); },
       "          <TD ALIGN=LEFT COLSPAN=3 ROWSPAN=2>"},
      {"row span alone",
       [](THtml& h) { h.NewTableCell("LEFT", true, 0, 4); },
       "          <TD ALIGN=LEFT ROWSPAN=4>"},
      {"end of table",
       [](THtml& h) { h.EndTable(); },
       "</table>\r\n\r\n\r\n\r\n"},
      {"lightsteelblue row",
       [](THtml& h) { h.NewTableRow("lightsteelblue"); },
       "     <TR bgcolor=lightsteelblue>\r\n"},
      {"a cell that opened a font closes it",
       [](THtml& h) { h.NewTableCell("LEFT", false).StartFont().Qqout("x").EndTableCell(); },
       "          <TD ALIGN=LEFT NOWRAP><font face=\"Verdana\" size=1 color=\"black\">x</font></td>\r\n"},
      {"the next cell after a font cell does not close a font",
       [](THtml& h) {
         // EndTableCell closes the font only in the cell where StartFont opened it. The next cell
         // has no font and ends with a bare </td>.
         h.NewTableCell("LEFT", false).StartFont().EndTableCell();
         h.NewTableCell("LEFT", false).EndTableCell();
       },
       "          <TD ALIGN=LEFT NOWRAP><font face=\"Verdana\" size=1 color=\"black\"></font></td>\r\n"
       "          <TD ALIGN=LEFT NOWRAP></td>\r\n"},
      {"close after ENDFONT",
       [](THtml& h) {
         // ENDFONT writes a closing font tag and CR LF without any font being open. CLOSE then
         // ends the body and the page.
         h.ENDFONT();
         h.CLOSE();
       },
       "</font>\r\n</BODY>\r\n</HTML>\r\n"},
  };
  for (const auto& c : cases) {
    THtml h;
    h.New("Stmt");
    c.build(h);
    EXPECT_EQ(h.Text(), kHead + c.expected) << c.name;
  }
}

// A second New throws away everything written before, "left over" included. An empty title still
// keeps its trailing blank, giving "<TITLE> </TITLE>".
TEST(HtmlPage, HeadWithEmptyTitleAndNewStartsOver) {
  THtml h;
  h.New("first").Qqout("left over");
  h.New("");
  EXPECT_EQ(h.Text(), "<HTML>\r\n<HEAD>\r\n   <TITLE> </TITLE>\r\n</HEAD>\r\n<BODY>\r\n");
}

TEST(HtmlPage, ValuesAreEscapedWhereverTheyEnter) {
  // A name that would close the cell and start a script, an attribute break
  // and an entity that must not be taken as one.
  const std::string evil = "A&B <script>alert('x')</script> \"Q\" &amp;";
  const std::string safe =
      "A&amp;B &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &quot;Q&quot; &amp;amp;";
  // The same hostile value goes in through the title, the row colour, Cell and Qqout. Each of & <
  // > " and ' becomes an entity, and an existing "&amp;" is escaped again to "&amp;amp;".
  THtml h;
  h.New(evil);
  h.DefineTable(1, 0);
  h.NewTableRow("white\"><script>");
  h.Cell("LEFT", false, evil);
  h.NewTableCell("LEFT", false).Qqout(evil).EndTableCell();
  h.EndTableRow();
  h.EndTable();
  h.CLOSE();
  const std::string& t = h.Text();
  // Finding no "<script" anywhere shows that the NewTableRow colour attribute is escaped too, not
  // only the cell text.
  EXPECT_EQ(t.find("<script"), std::string::npos);
  EXPECT_EQ(t.find("'x'"), std::string::npos);
  EXPECT_NE(t.find("<TITLE>" + safe + " </TITLE>"), std::string::npos);
  EXPECT_NE(t.find("<TD ALIGN=LEFT NOWRAP>" + safe + "</td>"), std::string::npos);
  EXPECT_NE(t.find("<TR bgcolor=white&quot;&gt;&lt;script&gt;>"), std::string::npos);
  // Accented letters and other UTF-8 pass unchanged.
  EXPECT_EQ(HtmlEscape("Café Élan – 5¢"), "Café Élan – 5¢");
  // Raw is the one way to put markup in, for the caller's own markup.
  THtml r;
  // Raw writes its text unchanged, while Qqout escapes the same "<b>" between the two Raw calls.
  r.New().Raw("<b>").Qqout("<b>").Raw("</b>");
  EXPECT_NE(r.Text().find("<b>&lt;b&gt;</b>"), std::string::npos);
}

// The four blocks reuse one file path in turn, so each block sees what the earlier ones left in
// it.
TEST(HtmlPage, FileHoldsTheLastClosedPageOnly) {
  auto dir = std::filesystem::temp_directory_path() /
             ("htmlpage_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "file1.htm";
  {
    THtml h;
    // SetFile only names the target. The file is written by CLOSE, whose result says whether the
    // write worked.
    h.SetFile(file.string());
    h.New("One").Qqout("first");
    ASSERT_TRUE(h.CLOSE());
    EXPECT_EQ(ReadFile(file), h.Text());
  }
  {
    // A page never closed leaves the file empty.
    THtml h;
    h.SetFile(file.string());
    h.New("Two").Qqout("second");
    // The file held page One before this block, so reading "" shows it is emptied before any CLOSE
    // of the new page.
    EXPECT_EQ(ReadFile(file), "");
  }
  {
    // An unwritable file is reported; the text is complete anyway.
    THtml h;
    // The parent directory does not exist, so the write fails. CLOSE returns false, yet Text still
    // ends with the closing tags.
    h.SetFile((dir / "no-such-dir" / "x.htm").string());
    h.New("Three");
    EXPECT_FALSE(h.CLOSE());
    EXPECT_NE(h.Text().find("</HTML>\r\n"), std::string::npos);
  }
  {
    // Without a file nothing is written.
    THtml h;
    h.New("Four");
    // With no file set, CLOSE writes nothing and returns true. The file emptied by the second
    // block stays empty.
    EXPECT_TRUE(h.CLOSE());
    EXPECT_EQ(ReadFile(file), "");
  }
  // Removes the per-process directory together with the files the blocks left in it.
  std::filesystem::remove_all(dir);
}
