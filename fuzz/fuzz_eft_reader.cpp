// The bank-file reader the tests use on generated files: any bytes give a
// list of problems, never a crash. The first byte picks the layout.
#include "FuzzCheck.h"
#include "support/EftReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const EftLayout layouts[] = {EftLayout::Cpa005, EftLayout::Bmo,    EftLayout::Rbc,
                               EftLayout::Td,     EftLayout::Scotia, EftLayout::Nacha};
  const EftLayout layout = layouts[data[0] % 6];
  EftReadFile file = EftRead(layout, std::string(FuzzText(data + 1, size - 1)));
  (void)EftLayoutName(layout);
  FUZZ_CHECK(file.Ok() || !file.problems.empty());
  return 0;
}
