// The bulk void of a file of transactions ("Void Transaction File").
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "acquirers/BatchOp.h"
#include "common/FileProc.h"
#include "common/GetSel.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "platform/GatewayClient.h"
#include "shell/Permission.h"

namespace {

constexpr const char* kTitle = "Bulk Void";
constexpr const char* kCRLF = "\r\n";
// A void file is a few thousand lines; anything far larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;

// The size is checked before reading, so a missing file or one over the limit fails without being
// opened. Binary mode keeps the CRs, which BATCHVOIDREAD strips.
bool ReadAll(const std::string& path, std::string& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

}  // namespace

void BATCHVOIDFILE() {
  if (!CHECKPERMISSION("T", true)) return;
  Operator& op = OPERATOR();
  // Shows the expected layout first; Cancel stops before the file is picked.
  if (!op.OkCancel(kTitle, "File format: TERMID(8)OPER(3)TYPE(2)AMOUNT(12)REFNUM(60)CRLF")) return;
  const std::string docs =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  // The dialog opens in the user's Documents folder.
  auto file = op.PickFile("Select the transaction CSV file", docs, "All files (*)", false);
  if (!file || ALLTRIM(*file).empty()) return;
  BATCHVOIDFILEPATH(*file);
}

bool BATCHVOIDFILEPATH(const std::string& path) {
  Operator& op = OPERATOR();
  std::string text;
  if (!ReadAll(path, text)) {
    op.Message(MsgKind::Stop, kTitle, "Cannot read the file" + std::string(kCRLF) + path);
    return false;
  }
  std::vector<BatchVoidLine> lines = BATCHVOIDREAD(text);
  std::vector<const BatchVoidLine*> send;
  Decimal total;
  // Cancel on any bad line stops the whole run before anything is sent; OK skips that line.
  for (const BatchVoidLine& l : lines) {
    if (!l.error.empty()) {
      const std::string what = l.badType ? "Invalid TranType " + l.acqType
                                         : "Invalid line " + std::to_string(l.number) + ": " + l.error;
      if (!op.OkCancel(kTitle, what + kCRLF + "This transaction will be skipped.")) return false;
      continue;
    }
    // C3 lines subtract from the total: a C1 of 10.00 and a C3 of 4.00 show $6.00.
    total += l.acqType == "C3" ? -l.amount : l.amount;
    // These pointers point into `lines`, which is not changed afterwards, so they stay valid
    // during the send loop.
    send.push_back(&l);
  }
  if (send.empty()) {
    op.Message(MsgKind::Exclamation, kTitle, "The file holds no transaction to void.");
    return false;
  }
  // The operator may still stop here: nothing has been sent.
  if (!op.OkCancel(kTitle, std::to_string(send.size()) + " transactions total value $" +
                               total.ToFixed(2) + kCRLF + "Continue ?"))
    return false;

  // The results go next to the input and are appended to, so repeated runs accumulate in one file.
  const std::string result = path + ".res";
  // A failed first write stops the run before any void goes; later writes are not checked.
  if (!ADDTOFILE(result, "Start Bulk Void " + DTTOSQL(DTNOW()) + kCRLF)) {
    op.Message(MsgKind::Stop, kTitle, "Cannot write the result file" + std::string(kCRLF) + result);
    return false;
  }
  int unknown = 0, refused = 0;
  for (size_t i = 0; i < send.size(); ++i) {
    op.Status("Sending Void " + std::to_string(i + 1) + " of " + std::to_string(send.size()));
    TagValue req = BATCHVOIDREQUEST(*send[i]);
    // Raw sending records an "ERR" reply as its text and takes no box per request.
    const BatchSend r = BATCHSENDREQUEST(req, true);
    req.SetValue("DARIZUVIVO", Value("Y"));
    // A refused line logs its reason instead of a reply, and an unknown outcome gets a warning
    // attached.
    std::string answer = r.refused ? "NOT SENT - " + r.why : r.reply;
    if (r.unknown) answer += " - RESULT UNKNOWN: check with the gateway before sending it again";
    unknown += r.unknown ? 1 : 0;
    refused += r.refused ? 1 : 0;
    ADDTOFILE(result, send[i]->text + kCRLF + " > " + GATEWAYMASKED(req) + kCRLF + " < " + answer +
                          kCRLF);
  }
  ADDTOFILE(result, "Finish Bulk Void " + DTTOSQL(DTNOW()) + kCRLF + kCRLF);
  op.Status("");
  // The summary appears only when something went unanswered or was refused.
  if (unknown > 0 || refused > 0) {
    std::string note;
    if (unknown > 0)
      note += std::to_string(unknown) +
              " voids went out and no answer came back: the gateway may have acted on them." +
              kCRLF + "Check them with the gateway before sending them again.";
    if (refused > 0)
      note += std::string(note.empty() ? "" : std::string(kCRLF) + kCRLF) + std::to_string(refused) +
              " voids were not sent: they were approved, or sent without an answer, before.";
    op.Message(MsgKind::Exclamation, kTitle, note + kCRLF + kCRLF + "See " + result);
  }
  std::string shown;
  // The whole result file is shown, including earlier runs, named by its file name alone.
  if (ReadAll(result, shown)) VIEWTEXT(shown, std::filesystem::path(result).filename().string());
  return true;
}
