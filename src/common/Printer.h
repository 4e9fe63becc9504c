#pragma once
// The printer every printed report and statement draws on: printer choice,
// preview, device settings, named fonts, text, lines and pictures placed in
// millimetres from the top-left corner of the paper, document and page start
// and end. Positions are (row, column): the row counts down from the top edge
// and is the top of a line of text; the column counts from the left edge.
//
// The program installs the Qt back end as the printer factory at start-up
// (platform/QtPrinter.h); tests install RecordingPrinter, which keeps every
// text, line and picture so that a test can assert on the layout.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum class PrintAlign { Left, Right, Center };
// "L", "R" or "C" (any case, first letter); anything else is left.
PrintAlign PRINTALIGNFROMTEXT(const std::string& justify);

enum class PrintUnits { Millimetres, Inches };
enum class PaperSize { Letter, Legal, A4 };
enum class PageOrientation { Portrait, Landscape };
enum class PaperSource { Default, First, Second, Manual };
enum class PrintQuality { Draft, Normal, High };

struct PageSetup {
  PrintUnits units = PrintUnits::Millimetres;
  PaperSize paper = PaperSize::Letter;
  PageOrientation orientation = PageOrientation::Portrait;
  PaperSource source = PaperSource::Default;
  PrintQuality quality = PrintQuality::Normal;
  bool monochrome = false;
  // Paper size in millimetres for the orientation.
  double WidthMm() const;
  double HeightMm() const;
};

enum class FontStyle : unsigned { Regular = 0, Bold = 1, Italic = 2, Underline = 4 };
constexpr FontStyle operator|(FontStyle a, FontStyle b) {
  return FontStyle(unsigned(a) | unsigned(b));
}
constexpr bool HasStyle(FontStyle s, FontStyle bit) {
  return (unsigned(s) & unsigned(bit)) != 0;
}

struct PrintFont {
  std::string face = "Arial";
  double points = 9;
  FontStyle style = FontStyle::Regular;
  bool Bold() const { return HasStyle(style, FontStyle::Bold); }
  bool Italic() const { return HasStyle(style, FontStyle::Italic); }
  bool Underline() const { return HasStyle(style, FontStyle::Underline); }
  friend bool operator==(const PrintFont&, const PrintFont&) = default;
};

// One thing drawn, in millimetres, on a page counted from 1.
struct PrintItem {
  enum class Kind { Text, Line, Picture };
  Kind kind = Kind::Text;
  int page = 0;
  double row = 0, col = 0;       // text anchor, line start, picture top-left
  double row2 = 0, col2 = 0;     // line end
  double height = 0, width = 0;  // picture size
  std::string text;              // the text; a picture's file
  std::string fontName;          // as asked for
  PrintFont font;                // as drawn (the definition at the time)
  PrintAlign align = PrintAlign::Left;
  double pen = 0;  // line width
};

// A whole document as drawn: what RecordingPrinter keeps and what the Qt back
// end replays onto paper, a PDF file or a preview.
struct PrintRecording {
  std::string printerName;  // as selected ("DEFAULT" or a name)
  std::string docName;
  bool preview = false;
  PageSetup setup;                         // as at the start of the document
  std::map<std::string, PrintFont> fonts;  // defined fonts by upper-case name
  // In blocks, not one array: a report of thousands of pages never copies
  // what it has drawn to grow, nor holds room it does not use.
  std::deque<PrintItem> items;
  // A long document keeps its finished pages packed: once `items` holds more
  // than `packAfter` items, every page ended so far is packed into one text
  // (pages 1 to packed.size(); `items` then starts at the next page). A
  // packed item takes some 30 bytes instead of some 200, so a billing report
  // of 100,000 merchants is not the largest thing a run holds. OnPage,
  // Texts, ForEach and the Qt replay read packed pages as drawn; FindText
  // looks at the unpacked ones only.
  std::vector<std::string> packed;
  size_t packAfter = 20000;
  int pages = 0;
  bool started = false;  // StartDoc done
  bool ended = false;    // EndDoc done

  // Texts (optionally of one page) in drawing order.
  std::vector<PrintItem> Texts(int page = 0) const;
  std::vector<PrintItem> OnPage(int page) const;
  // Every item in drawing order, packed pages included.
  void ForEach(const std::function<void(const PrintItem&)>& each) const;
  // The first text equal to `text` (on `page` when given); nullptr if none.
  const PrintItem* FindText(const std::string& text, int page = 0) const;
  // Packs every page before `page` still held in `items`.
  void PackBefore(int page);
  const PrintFont* Font(const std::string& name) const;
};

class Printer {
 public:
  virtual ~Printer() = default;

  // "DEFAULT" (or empty) selects the system's default printer, another text
  // the printer of that name. False, with ErrorText(), when there is none.
  virtual bool SelectPrinter(const std::string& name) = 0;
  virtual void SetPreview(bool on) = 0;
  virtual bool Preview() const = 0;

  // Device settings; they apply to the next document.
  virtual void SetUnits(PrintUnits units) = 0;
  virtual void SetPaper(PaperSize paper) = 0;
  virtual void SetOrientation(PageOrientation orientation) = 0;
  virtual void SetPaperSource(PaperSource source) = 0;
  virtual void SetQuality(PrintQuality quality) = 0;
  virtual void SetMonochrome(bool on) = 0;
  virtual const PageSetup& Setup() const = 0;

  // Fonts by name (names compared without case). Text in a font that was
  // never defined is drawn in Arial 9.
  virtual void DefineFont(const std::string& name, const std::string& face, double points,
                          FontStyle style = FontStyle::Regular) = 0;

  // Document and pages. Drawing on a started document with no open page
  // opens one; EndDoc ends an open page.
  virtual bool StartDoc(const std::string& docName = "") = 0;
  virtual bool StartPage() = 0;
  virtual bool EndPage() = 0;
  virtual bool EndDoc() = 0;
  virtual int PageNumber() const = 0;  // the open (or last) page, from 1

  // Drawing; positions and sizes in the units set (millimetres by default).
  virtual void Text(double row, double col, const std::string& text, const std::string& font = "",
                    PrintAlign align = PrintAlign::Left) = 0;
  virtual void Line(double row1, double col1, double row2, double col2, double pen = 0.25) = 0;
  // A BMP, PNG or JPEG file stretched to height x width; false (and nothing
  // drawn) when the file is missing or cannot be read.
  virtual bool Picture(double row, double col, double height, double width,
                       const std::string& file) = 0;

  // The last failure (printer not found, document not started, output
  // file not writable); empty when there was none.
  virtual const std::string& ErrorText() const = 0;

  // The font a name stands for (Arial 9 when it was never defined).
  virtual PrintFont FontOf(const std::string& name) const { return PrintFont{}; }
  // The width in millimetres of `text` in the named font (PRINTTEXTWIDTH).
  double TextWidth(const std::string& text, const std::string& font) const;
  // The longest start of `text` that fits `width` millimetres in the named
  // font (PRINTFITTEXT).
  std::string FitText(const std::string& text, const std::string& font, double width) const;
};

// Keeps everything drawn; the base of the Qt back end, and the printer of
// tests. The recording may be shared with the test that installed the
// printer, so it outlives the printer object that a report releases.
class RecordingPrinter : public Printer {
 public:
  // `printers` are the installed printers; `defaultPrinter` the system's
  // default ("" for none, so "DEFAULT" fails as on a machine without one).
  explicit RecordingPrinter(std::shared_ptr<PrintRecording> sink = nullptr,
                            std::vector<std::string> printers = {"Recorder"},
                            std::string defaultPrinter = "Recorder");

  bool SelectPrinter(const std::string& name) override;
  void SetPreview(bool on) override { rec_->preview = on; }
  bool Preview() const override { return rec_->preview; }
  void SetUnits(PrintUnits units) override { setup_.units = units; }
  void SetPaper(PaperSize paper) override { setup_.paper = paper; }
  void SetOrientation(PageOrientation o) override { setup_.orientation = o; }
  void SetPaperSource(PaperSource source) override { setup_.source = source; }
  void SetQuality(PrintQuality quality) override { setup_.quality = quality; }
  void SetMonochrome(bool on) override { setup_.monochrome = on; }
  const PageSetup& Setup() const override { return setup_; }
  void DefineFont(const std::string& name, const std::string& face, double points,
                  FontStyle style = FontStyle::Regular) override;
  bool StartDoc(const std::string& docName = "") override;
  bool StartPage() override;
  bool EndPage() override;
  bool EndDoc() override;
  int PageNumber() const override { return rec_->pages; }
  void Text(double row, double col, const std::string& text, const std::string& font = "",
            PrintAlign align = PrintAlign::Left) override;
  void Line(double row1, double col1, double row2, double col2, double pen = 0.25) override;
  bool Picture(double row, double col, double height, double width,
               const std::string& file) override;
  const std::string& ErrorText() const override { return error_; }
  PrintFont FontOf(const std::string& name) const override;

  const PrintRecording& Recording() const { return *rec_; }
  std::shared_ptr<PrintRecording> SharedRecording() const { return rec_; }

 protected:
  void SetError(std::string text) { error_ = std::move(text); }
  // Whether a picture file can be drawn; here: it exists as a regular file.
  virtual bool CanReadPicture(const std::string& file) const;
  // A started document; opens a page when none is open. False otherwise.
  bool ReadyToDraw();
  double ToMm(double v) const;
  // For back ends that choose printers their own way.
  void SetSelectedName(const std::string& name) { rec_->printerName = name; }

 private:
  std::shared_ptr<PrintRecording> rec_;
  std::vector<std::string> printers_;
  std::string defaultPrinter_;
  PageSetup setup_;
  bool pageOpen_ = false;
  std::string error_;
};

// How wide a text is drawn, in millimetres. The Qt back end installs the
// installed fonts' metrics (INSTALLQTPRINTER), so a report can fit a name to
// its column; without them PRINTTEXTESTIMATE.
using PrintTextMeasure = std::function<double(const PrintFont& font, const std::string& text)>;
void SETPRINTTEXTMEASURE(PrintTextMeasure measure);
double PRINTTEXTWIDTH(const PrintFont& font, const std::string& text);
// An estimate: 0.6 em a character of a fixed-pitch face (exact for the
// installed ones), 0.5 em (bold 0.55) of the others.
double PRINTTEXTESTIMATE(const PrintFont& font, const std::string& text);
// The longest start of `text` (whole characters, trailing blanks dropped)
// no wider than `width` millimetres in `font`; the whole text when it fits.
std::string PRINTFITTEXT(const PrintFont& font, const std::string& text, double width);

// The factory of printer objects, set once at start-up (the Qt back end) or
// by a test (a RecordingPrinter). NEWPRINTER gives nullptr when none is set.
using PrinterFactory = std::function<std::unique_ptr<Printer>()>;
void SETPRINTERFACTORY(PrinterFactory factory);
std::unique_ptr<Printer> NEWPRINTER();
