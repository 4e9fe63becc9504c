// corvanta-driver: starts the program offscreen against a program folder (its
// INI file, server aliases and keys) and a company, logs in, runs one menu
// item by its caption or one background job by name, answering the operator
// from a file, and prints every text the operator was shown and every answer
// given. Built with the tests, never shipped. See docs/TESTDRIVER.md.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DriverOperator.h"
#include "Program.h"
#include "common/Clock.h"
#include "common/FileProc.h"
#include "common/Globals.h"
#include "common/Operator.h"
#include "common/ProgramExit.h"
#include "common/TDecode.h"
#include "shell/BackgroundTasks.h"
#include "shell/Main.h"
#include "shell/MainMenu.h"
#include "shell/Settings.h"
#include "shell/Update.h"
#include "shell/UserLogin.h"
#include "platform/ProgramSwap.h"
#include "platform/QtPrinter.h"
#include "ui/Kit.h"
#include "ui/KitTest.h"

namespace fs = std::filesystem;

namespace {

using driver::DriverOperator;
using driver::Quote;

constexpr int kUsage = 2, kNotFound = 3, kUnusedAnswers = 4, kTimedOut = 5;

// The login window: filled from the command line once, and "Quit" when it
// comes back after a refused login. The password never shows.
void AnswerLogin(kit::Window& w, std::ostream& out, const std::string& user,
                 const std::string& password, const std::string& company, bool& given) {
  out << "LOGIN " << Quote(w.Title()) << " " << Quote("User ID|Password|Company") << "\n";
  if (given) {
    out << "ANSWER " << Quote("Quit") << "\n";
    KitClick(w.Name(), "B_Quit");
    return;
  }
  given = true;
  KitFill(w.Name(), "t_user", Value(user));
  KitFill(w.Name(), "t_password", Value(password));
  Value items = w.Get("co_company", "Items");
  int pos = 0;
  if (items.IsArray())
    for (size_t i = 0; i < items.Arr().size(); ++i)
      if (items.Arr()[i].Text() == company) pos = static_cast<int>(i) + 1;
  KitFill(w.Name(), "co_company", Value(pos));
  out << "ANSWER " << Quote(user + "|***|" + company) << "\n";
  KitClick(w.Name(), "B_Login");
}

// "<click NAME>" lines of the answers file press controls of a window of the
// program's own: when one waits modally and the next answer is such a line,
// the control of that name is pressed, and the next, while the window is up.
bool IsClick(const std::string& answer) {
  return answer.size() > 8 && answer.rfind("<click ", 0) == 0 && answer.back() == '>';
}

void DriveWindows(DriverOperator& op, std::ostream& out) {
  KitWhenModal([&op, &out](QWidget* modal) {
    const std::string window = KitModalName(modal);
    if (window.empty() || op.answers.empty() || !IsClick(op.answers.front())) return;
    while (!op.answers.empty() && IsClick(op.answers.front())) {
      kit::Window* w = KitFindWindow(window);
      if (!w || !w->IsActive()) break;
      const std::string a = op.answers.front();
      op.answers.pop_front();
      const std::string control = a.substr(7, a.size() - 8);
      out << "CLICK " << Quote(w->Title()) << " " << Quote(control);
      const bool pressed = KitFindControl(window, control) != nullptr;
      out << (pressed ? "" : " FAILED") << "\n";
      if (pressed) KitClick(window, control);
    }
    for (const auto& a : op.answers)
      if (IsClick(a)) return DriveWindows(op, out);  // for the next window
  });
}

// "Logout of Company" restarts the program in place, which would run the
// driver again with the same arguments for ever: the run ends instead, with
// the program's EXIT record.
class NoRestartSwap : public ProgramSwap {
 public:
  bool Restart(const std::string&, const std::vector<std::string>&, std::string&) override {
    return true;
  }
};

// The X screen when there is one (Xvfb), else the window that waits for the
// operator, or the main window, as it paints.
bool Screenshot(const std::string& file) {
  if (QWidget* modal = QApplication::activeModalWidget()) return KitScreenshot(modal, file);
  kit::Window* w = MAINWINDOW();
  return w && KitScreenshot(w->Widget(), file);
}

// --timeout: a run whose window never closes ends with a record of it. The
// timer fires inside any modal loop of the GUI thread, where --screenshot
// photographs the window that waits; a thread ends the process a little
// later when the GUI thread answers no events at all.
void ArmTimeout(int seconds, const std::string& screenshot, std::ostream& out) {
  if (seconds <= 0) return;
  auto finish = [seconds, &out] {
    out << "TIMEOUT " << seconds << " "
        << Quote("the run did not end within " + std::to_string(seconds) + " seconds") << "\n"
        << "END " << kTimedOut << "\n";
    out.flush();
    std::_Exit(kTimedOut);
  };
  QTimer::singleShot(seconds * 1000, [screenshot, finish, &out] {
    if (!screenshot.empty() && Screenshot(screenshot))
      out << "SCREENSHOT " << Quote(screenshot) << "\n";
    finish();
  });
  std::thread([seconds, finish] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds + 10));
    finish();
  }).detach();
}

// The program clock: starts at the given time and runs on with the real one.
class StartedClock : public Clock {
 public:
  explicit StartedClock(const std::string& text14)
      : start_(text14), began_(std::chrono::steady_clock::now()) {}
  LocalDateTime Now() const override {
    FixedClock c(start_);
    auto elapsed = std::chrono::steady_clock::now() - began_;
    c.Advance(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
    return c.Now();
  }

 private:
  std::string start_;
  std::chrono::steady_clock::time_point began_;
};

// "YYYYMMDDhhmmss", "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD" as 14 digits; ""
// when it is no valid date and time.
std::string ClockText(const std::string& arg) {
  std::string digits;
  for (char c : arg)
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() == 8) digits += "000000";
  if (digits.size() != 14) return "";
  Date d = Date::FromText8(digits.substr(0, 8));
  int h = std::stoi(digits.substr(8, 2)), m = std::stoi(digits.substr(10, 2)),
      sec = std::stoi(digits.substr(12, 2));
  if (d.IsEmpty() || d.Text8() != digits.substr(0, 8) || h > 23 || m > 59 || sec > 59) return "";
  return digits;
}

struct Options {
  std::string folder;
  std::string ini;
  std::string company;
  std::string user;
  std::string menu;
  std::string popup;
  std::string job;
  std::string answers;
  std::string screenshot;
  std::string pdf;
  std::string clock;
  std::string timeout;
  bool enter = false;
};

int Usage(const std::string& why) {
  std::cerr
      << why << "\n"
      << "usage: corvanta-driver --folder DIR [--ini FILE] --company DB --user ID\n"
         "                       (--menu CAPTION [--popup PATH] | --job NAME | --screenshot FILE)\n"
         "                       [--answers FILE] [--screenshot FILE] [--pdf FOLDER]\n"
         "                       [--clock YYYYMMDDhhmmss] [--timeout SECONDS] [--enter]\n"
         "The password is read from the environment variable CORVANTA_DRIVER_PASSWORD.\n";
  return kUsage;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--enter") {
      o.enter = true;
      continue;
    }
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::string* slot = a == "--folder"       ? &o.folder
                        : a == "--ini"        ? &o.ini
                        : a == "--company"    ? &o.company
                        : a == "--user"       ? &o.user
                        : a == "--menu"       ? &o.menu
                        : a == "--popup"      ? &o.popup
                        : a == "--job"        ? &o.job
                        : a == "--answers"    ? &o.answers
                        : a == "--screenshot" ? &o.screenshot
                        : a == "--pdf"        ? &o.pdf
                        : a == "--clock"      ? &o.clock
                        : a == "--timeout"    ? &o.timeout
                                              : nullptr;
    auto v = slot ? next() : std::nullopt;
    if (!v) return std::nullopt;
    *slot = *v;
  }
  if (o.folder.empty() || o.company.empty() || o.user.empty() ||
      (!o.menu.empty() && !o.job.empty()) ||
      (o.menu.empty() && o.job.empty() && o.screenshot.empty()))
    return std::nullopt;
  if (!o.clock.empty() && ClockText(o.clock).empty()) return std::nullopt;
  if (!o.timeout.empty() && (o.timeout.size() > 6 || o.timeout.find_first_not_of("0123456789") !=
                                                         std::string::npos ||
                             std::stoi(o.timeout) <= 0))
    return std::nullopt;
  return o;
}

// One answer per line; blank lines and lines starting with '#' are skipped;
// "<empty>" stands for an empty answer.
bool ReadAnswers(const std::string& file, std::deque<std::string>& out) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line == "<empty>" ? std::string() : line);
  }
  return true;
}

int Run(const Options& o, std::ostream& out) {
  const char* password = std::getenv("CORVANTA_DRIVER_PASSWORD");
  std::string folder = fs::absolute(o.folder).string();
  if (folder.back() != '/') folder += '/';
  CPROGRAMFOLDER = folder;
  CBUILD = GETBUILD();
  if (!o.ini.empty()) {
    std::error_code ec;
    fs::copy_file(o.ini, folder + "CorvantaAdm.ini", fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "cannot copy " << o.ini << ": " << ec.message() << "\n";
      return kUsage;
    }
  }
  // The change log opens a window of its own, which nothing would close.
  SETTSAVEINI("Program", "LastUpdate", Value(CBUILD));
  std::string pdfFolder;
  if (!o.pdf.empty()) {
    std::error_code ec;
    fs::create_directories(o.pdf, ec);
    pdfFolder = fs::absolute(o.pdf).string();
    if (ec || !fs::is_directory(pdfFolder)) {
      std::cerr << "cannot make the PDF folder " << o.pdf << "\n";
      return kUsage;
    }
    if (pdfFolder.back() != '/') pdfFolder += '/';
  }
  if (!o.clock.empty()) SETPROGRAMCLOCK(std::make_shared<StartedClock>(ClockText(o.clock)));
  auto op = std::make_shared<DriverOperator>(out);
  op->enter = o.enter;
  if (!o.answers.empty() && !ReadAnswers(o.answers, op->answers)) {
    std::cerr << "cannot read " << o.answers << "\n";
    return kUsage;
  }

  NETSTARTUP();
  PROGRAMLOADDESKEYS();
  PROGRAMWIRE();
  SETPROGRAMSWAP(std::make_shared<NoRestartSwap>());
  if (!o.timeout.empty()) ArmTimeout(std::stoi(o.timeout), o.screenshot, out);
  bool loginGiven = false;
  const std::string loginPassword = password ? password : "";
  ULSETLOGINWINDOWHOOK([&](kit::Window& w) {
    AnswerLogin(w, out, o.user, loginPassword, o.company, loginGiven);
  });
  int printed = 0;
  if (!pdfFolder.empty()) {
    QtPrinter::SetPreviewHandler(nullptr);
    SETPRINTERFACTORY([&]() -> std::unique_ptr<Printer> {
      return std::make_unique<PdfFolderPrinter>(
          pdfFolder, printed, [&out](const std::string& doc, const std::string& file, bool ok) {
            out << "PRINT " << Quote(doc) << " " << Quote(file) << (ok ? "" : " FAILED") << "\n";
          });
    });
  }
  // A file the program opens for the operator goes nowhere near a viewer: a
  // copy is kept in the folder's "opened" subfolder and named in the output.
  SETFILEOPENER([&](const std::string& path) {
    std::error_code ec;
    const fs::path kept = fs::path(folder) / "opened" / fs::path(path).filename();
    fs::create_directories(kept.parent_path(), ec);
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
    out << "OPEN " << Quote(kept.string()) << (ec ? " FAILED" : "") << "\n";
    return !ec;
  });
  int code = 0;
  try {
    MAINSTART(op);
    out << "READY " << Quote(MAINTITLEBAR()) << "\n";
    if (!o.job.empty()) {
      out << "JOB " << Quote(o.job) << "\n";
      if (UpperAscii(o.job) == "BACKGROUNDTASKS") {
        BACKGROUNDTASKS();
      } else if (!BTRUNJOB(o.job)) {
        out << "NOTFOUND " << Quote(o.job) << "\n";
        code = kNotFound;
      }
    } else if (!o.menu.empty()) {
      std::vector<MenuItemInfo> found;
      for (const auto& item : MENUITEMS())
        if (item.caption == o.menu && (o.popup.empty() || item.popup == o.popup))
          found.push_back(item);
      if (found.size() != 1) {
        out << (found.empty() ? "NOTFOUND " : "AMBIGUOUS ") << Quote(o.menu) << "\n";
        for (const auto& f : found) out << "POPUP " << Quote(f.popup) << "\n";
        code = kNotFound;
      } else {
        out << "MENU " << Quote(found[0].popup) << " " << Quote(found[0].caption) << "\n";
        if (std::any_of(op->answers.begin(), op->answers.end(), IsClick)) DriveWindows(*op, out);
        bool ran = MENURUN(found[0].name);
        out << "RESULT " << (ran ? "done" : "refused") << "\n";
      }
    }
    if (!o.screenshot.empty() && Screenshot(o.screenshot))
      out << "SCREENSHOT " << Quote(o.screenshot) << "\n";
    MAINEXIT();
  } catch (const ProgramExit& e) {
    out << "EXIT " << e.code << " " << Quote(e.what()) << "\n";
    code = e.code;
  }
  MAINDESTROY();
  ULSETLOGINWINDOWHOOK(nullptr);
  SETPRINTERFACTORY(nullptr);
  SETFILEOPENER(nullptr);
  NETCLEANUP();
  for (const auto& a : op->answers) out << "UNUSED " << Quote(a) << "\n";
  if (code == 0 && !op->answers.empty()) code = kUnusedAnswers;
  out << "END " << code << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = Parse(argc, argv);
  if (!options) return Usage("missing or unknown arguments");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  int code = Run(*options, std::cout);
  std::cout.flush();
  return code;
}
