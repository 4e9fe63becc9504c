#pragma once
// The HTML view for e-mail templates, previews and queued mails. It shows
// HTML as given and never fetches anything: no remote or local file loads
// (images come only as data: addresses or as resources added by the
// program), and a clicked link is reported (Action::Click, item = the
// address), never opened.
#include <QTextBrowser>
#include <string>

#include "ui/Kit.h"

// The browser widget behind kit::HtmlView; usable on its own in dialogs.
class SafeTextBrowser : public QTextBrowser {
 public:
  explicit SafeTextBrowser(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
  // Addresses the view was asked to load and refused (tests check these).
  int RefusedLoads() const { return refused_; }

 private:
  int refused_ = 0;
};

namespace kit {

class HtmlView : public Control {
 public:
  void SetHtml(const std::string& html);
  std::string Html() const;       // as last set
  std::string PlainText() const;  // what the operator reads
  // An image the HTML may show by this name (<img src="name">).
  void AddImage(const std::string& name, const std::string& bytes);
  SafeTextBrowser* Browser() const { return browser_; }

  Value GetValue() const override { return Value(Html()); }
  void SetValue(const Value& v) override;

  HtmlView(Window& w, const std::string& name, QWidget* widget);  // by AddHtmlView

 private:
  SafeTextBrowser* browser_;
  std::string html_;
};

}  // namespace kit
