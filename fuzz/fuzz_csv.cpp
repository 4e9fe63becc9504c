// The delimited-file reader (daily files and imports) over any bytes. The
// first byte picks the separator; the rest is the file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "common/FileProc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = "/tmp/corvanta-fuzz-csv-" + std::to_string(::getpid()) + ".txt";
  const char* seps[] = {",", "|", "\t", ";"};
  const std::string sep = seps[data[0] % 4];
  const bool noHeader = data[0] & 4;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  TCSVFile csv(path, sep, noHeader);
  int rows = 0;
  while (csv.ReadNextRow()) {
    ++rows;
    for (const auto& h : csv.aHeaders) (void)csv.Get(h);
    (void)csv.GetRowAsTV().GetTVString();
    (void)csv.ListRow();
    for (const auto& field : csv.aRow) FUZZ_CHECK(field.find('\n') == std::string::npos);
  }
  FUZZ_CHECK(csv.nRowNum == rows && int(csv.aData.size()) == rows);
  std::remove(path.c_str());
  return 0;
}
