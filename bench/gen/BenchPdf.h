#pragma once
// The reference of the statement benchmarks: texts and lines already placed
// (a statement's drawn items) put on pages with bare libharu, in the standard
// faces the statements use, compressed and saved to memory. Nothing is looked
// up, measured or laid out. The document is the statement's: the same
// document information (title, author, creator, creation date) and page
// mode, handed back as the base64 text a statement is stored as (OpenSSL's
// encoder, the plainest there is).
#include <hpdf.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "statements/PdfPage.h"

inline void BenchHaruError(HPDF_STATUS, HPDF_STATUS, void*) {}

// The statement's document information.
struct BenchPdfInfo {
  std::string title;   // "COMPANY STATEMENT"
  std::string author;  // the company, also the creator
  HPDF_Date created{2026, 12, 14, 9, 30, 0, ' ', 0, 0};
};

// The PDF as base64 in `base64`; the count of the PDF's bytes.
inline size_t BenchBarePdf(const std::vector<PdfDrawn>& drawn, std::string& base64,
                           const BenchPdfInfo& info) {
  constexpr double kPtPerMm = 72.0 / 25.4;
  HPDF_Doc pdf = HPDF_New(BenchHaruError, nullptr);
  if (!pdf) return 0;
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_SetPageMode(pdf, HPDF_PAGE_MODE_USE_OUTLINE);
  HPDF_SetInfoAttr(pdf, HPDF_INFO_AUTHOR, info.author.c_str());
  HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, info.author.c_str());
  HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, info.title.c_str());
  HPDF_SetInfoDateAttr(pdf, HPDF_INFO_CREATION_DATE, info.created);
  struct Face {
    std::string name;
    HPDF_Font font;
  };
  std::vector<Face> faces;
  auto font = [&](const std::string& name) -> HPDF_Font {
    for (const Face& f : faces)
      if (f.name == name) return f.font;
    faces.push_back({name, HPDF_GetFont(pdf, name.c_str(), "WinAnsiEncoding")});
    return faces.back().font;
  };
  HPDF_Page page = nullptr;
  int pageNo = 0;
  HPDF_Font pageFont = nullptr;  // set once per page and change of face or size
  double pageSize = 0;
  for (const PdfDrawn& d : drawn) {
    while (pageNo < d.page) {
      page = HPDF_AddPage(pdf);
      HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
      HPDF_Page_SetLineWidth(page, 1);
      pageFont = nullptr;
      ++pageNo;
    }
    const double y = 792 - d.row * kPtPerMm;
    if (d.kind == "text") {
      HPDF_Font f = font(d.font);
      if (f != pageFont || d.size != pageSize) {
        HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(d.size));
        pageFont = f;
        pageSize = d.size;
      }
      HPDF_Page_BeginText(page);
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(d.col * kPtPerMm), static_cast<HPDF_REAL>(y),
                        PdfToWinAnsi(d.text).c_str());
      HPDF_Page_EndText(page);
    } else if (d.kind == "line") {
      HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(d.col * kPtPerMm), static_cast<HPDF_REAL>(y));
      HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(d.endCol * kPtPerMm),
                       static_cast<HPDF_REAL>(y));
      HPDF_Page_Stroke(page);
    }
  }
  HPDF_SaveToStream(pdf);
  HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
  std::string bytes(size, '\0');
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  bytes.resize(size);
  HPDF_Free(pdf);
  base64.resize(4 * ((size + 2) / 3));
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(size));
  base64.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return size;
}
