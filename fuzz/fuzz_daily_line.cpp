// The acquirer's daily files: the "|" file read as the poster reads it,
// each line under its header, its fields and amounts as the poster takes
// them. (The posting itself needs a database and is tested there.)
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "acquirers/ElavonCore365.h"
#include "acquirers/ElavonCore365Run.h"
#include "common/FileProc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/corvanta-fuzz-daily-" + std::to_string(::getpid()) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  TCSVFile csv(path, "|");
  auto cols = std::make_shared<const ElColumns>(csv.aHeaders);
  static const char* const kColumns[] = {"EXTERNAL_MID", "TRANSACTION_DATE", "PAYMENT_DATE",
                                         "TRANSACTION_AMOUNT", "BATCH_AMT", "FUND_AMT",
                                         "CARD_PLAN", "RECORD_TYPE", "BATCH_REFERENCE"};
  while (csv.ReadNextRow()) {
    ElLine line(cols, std::move(csv.aRow), csv.nLineNo);
    csv.aRow.clear();
    for (const char* c : kColumns) {
      const std::string v = line.Get(c);
      if (!line.HasColumn(c)) FUZZ_CHECK(v.empty());
      (void)ELAMOUNT(v);
      (void)ELFIXCARDTYPE(v);
    }
    for (const auto& field : line.Fields()) (void)ELAMOUNT(field);
    (void)line.Text();
    (void)line.List();
  }
  std::remove(path.c_str());
  return 0;
}
