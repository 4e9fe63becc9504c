// Stored dealer texts: a residual grid (MerchRevenue.RevGrid) and, after a
// line "\n\n\n", a pricing model's Cargo. Reading them never fails; what the
// program writes back reads back the same.
#include "FuzzCheck.h"
#include "dealers/DealerEdit.h"
#include "dealers/MerchRevenue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzText(data, size);
  const size_t cut = text.find("\n\n\n");
  const std::string grid(text.substr(0, cut));
  const std::string cargo = cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 3));

  MerchRevGrid g;
  g.FromRevGridText(grid);
  // Texts of the stored form never hold its "~" marks.
  for (std::string* t : {&g.MerchID, &g.Month, &g.Title})
    for (char& c : *t)
      if (c == '~') c = '-';
  g.DlrReport.clear();
  const std::string written = g.RevGridText();
  MerchRevGrid back;
  FUZZ_CHECK(back.FromRevGridText(written));
  FUZZ_CHECK(back.RevGridText() == written);
  FUZZ_CHECK(back.DlrPayout == g.DlrPayout && back.Collected == g.Collected);

  DealerPricingModel m;
  m.name = "Model";
  m.cargo = cargo;
  DLRMODELFROMCARGO(m, "plan");
  DealerPricingModel again = m;
  again.cargo = DLRMODELCARGO(m);
  DLRMODELFROMCARGO(again, "plan");
  FUZZ_CHECK(again.bankDeposit == m.bankDeposit);
  FUZZ_CHECK(again.perRefund == m.perRefund);
  FUZZ_CHECK(again.title == m.title);
  FUZZ_CHECK(again.billOnActivity == m.billOnActivity);
  DealerPricingModel third = again;
  third.cargo = DLRMODELCARGO(again);
  DLRMODELFROMCARGO(third, "plan");
  FUZZ_CHECK(third.descrip == again.descrip);
  return 0;
}
