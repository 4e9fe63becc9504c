/*
 * A read-only browser answers resource requests only from data: addresses and counts every other
 * request as refused. HtmlView wraps it as a control: it keeps the last HTML set, turns clicked
 * links into Click events and adds named images to the document.
 */
#include "ui/HtmlView.h"

#include <QImage>
#include <QTextDocument>
#include <QUrl>

#include "ui/KitPrivate.h"

using namespace kitimpl;

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  // Both link options are off, so a click only emits anchorClicked, which the HtmlView constructor
  // turns into an event.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
}

// Mail HTML comes from templates and merchant data: it may show only what it
// carries itself, so nothing is fetched from the network or the disk.
QVariant SafeTextBrowser::loadResource(int type, const QUrl& name) {
  // The head is the text between the five-character "data:" prefix and the first comma, so
  // "data:image/png;base64,..." gives "image/png;base64", and the body is base64-decoded after
  // percent-decoding.
  if (name.scheme() == "data") {
    QByteArray raw = name.toString(QUrl::FullyEncoded).toLatin1();
    int comma = raw.indexOf(',');
    if (comma > 0) {
      QByteArray head = raw.mid(5, comma - 5);
      QByteArray body = QByteArray::fromPercentEncoding(raw.mid(comma + 1));
      if (head.endsWith(";base64")) body = QByteArray::fromBase64(body);
      if (type == QTextDocument::ImageResource) {
        QImage img;
        // Image bytes that do not parse give an empty variant, which is not counted as refused.
        if (img.loadFromData(body)) return img;
        return QVariant();
      }
      return body;
    }
  }
  // Any other scheme, and a data: address without a comma, ends here.
  ++refused_;
  return QVariant();
}

namespace kit {

HtmlView::HtmlView(Window& w, const std::string& name, QWidget* widget)
    : Control(w, name, Kind::HtmlView, widget), browser_(static_cast<SafeTextBrowser*>(widget)) {
  // Guard keeps a throwing handler from unwinding through Qt; the address goes out as both the
  // value and the item.
  QObject::connect(browser_, &QTextBrowser::anchorClicked, browser_, [this](const QUrl& url) {
    Guard([&] { FireValue(Action::Click, Value(S(url.toString())), S(url.toString())); });
  });
}

void HtmlView::SetHtml(const std::string& html) {
  // Html() returns this string as given, not Qt's reparsed document.
  html_ = html;
  browser_->setHtml(Q(html));
}

std::string HtmlView::Html() const {
  return html_;
}
std::string HtmlView::PlainText() const {
  return S(browser_->toPlainText());
}

void HtmlView::AddImage(const std::string& name, const std::string& bytes) {
  QImage img;
  img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  // The name becomes the URL that an img src of the same text resolves to.
  browser_->document()->addResource(QTextDocument::ImageResource, QUrl(Q(name)), img);
}

void HtmlView::SetValue(const Value& v) {
  SetHtml(KitDisplayText(v));
}

}  // namespace kit
