#include "Program.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "common/DES.h"
#include "common/GetSel.h"
#include "common/Globals.h"
#include "common/MiscProc.h"
#include "common/Operator.h"
#include "common/PrintFunc.h"
#include "platform/QtPrinter.h"
#include "shell/ErrorSys.h"
#include "shell/IniFile.h"
#include "shell/MailProc.h"
#include "shell/MailView.h"
#include "shell/Main.h"
#include "shell/Permission.h"
#include "shell/Settings.h"
#include "shell/UserLogin.h"
#include "acquirers/ElavonCore365.h"
#include "billing/BillDealerSources.h"
#include "billing/BillPlan.h"
#include "billing/BillRun.h"
#include "billing/PostTrans.h"
#include "billing/RecBill.h"
#include "billing/Statement.h"
#include "data/FixDb.h"
#include "funding/PayFile.h"
#include "merchants/MerchCardData.h"
#include "shell/TemplateEngine.h"
#include "shell/TemplateStore.h"
#include "shell/UserMaint.h"
#include "terminals/GatewayTerm.h"
#include "terminals/Inventory.h"
#include "reports/ReportsInstall.h"
#include "workflow/SysActions.h"
#include "workflow/TaskEngine.h"
#include "workflow/TaskMgr.h"
#include "acquirers/EmergCheck.h"
#include "acquirers/ICCodeCls.h"
#include "acquirers/LoadOptions.h"
#include "acquirers/Papi.h"
#include "merchants/MerchTouchPoint.h"
#include "shell/CompanySetup.h"
#include "acquirers/TFileLoad.h"
#include "acquirers/TranImport.h"
#include "acquirers/TranOps.h"
#include "dealers/AcqPro.h"
#include "dealers/DealerFunc.h"
#include "dealers/DealersInstall.h"
#include "funding/BillEFTFile.h"
#include "funding/FundLoadPend.h"
#include "funding/FundPayout.h"
#include "funding/FundReports.h"
#include "funding/Funding.h"
#include "merchants/MCCSelect.h"
#include "merchants/MerchFunc.h"
#include "merchants/MerchantCls.h"
#include "merchedit/MerchEdit.h"
#include "shell/Update.h"
#include "shell/WebReporting.h"
#include "ui/Kit.h"
#include "ui/PrintPreview.h"
#include "workflow/TaskList.h"
#include "workflow/Tasks.h"
#include "terminals/Inventory.h"
#include "tools/DevTools.h"
#include "tools/Migrate.h"


void PROGRAMLOADDESKEYS() {
  // The installation's DES keys live beside the INI file (readable by its
  // owner only), never in the program.
  // Before LOADSETTINGS, which deciphers the remembered password with them.
  if (CPROGRAMFOLDER.empty()) CPROGRAMFOLDER = DEFAULTPROGRAMFOLDER();
  IniFile secrets(PROGRAMPATH("CorvantaAdm.secrets"));
  if (!secrets.Load()) return;
  std::string key = secrets.Get("DES", "DefaultKey", "");
  if (!key.empty()) DESSETKEYS(key, secrets.Get("DES", "SecondKeySeed", ""));
}

void PROGRAMWIRESOURCES() {
  // Tabular reports print on this workstation's report printer, read at each
  // report's start so a choice from the menu counts at once.
  PRINTSETPRINTERSOURCE(
      [] { return ALLTRIM(SETTLOADINI("Program", "Report Printer", Value("DEFAULT")).Text()); });
  MAILSETMERCHANTSOURCE([](const std::string& merchId) -> std::optional<MerchantContact> {
    MerchantRef m = MERCHANT(merchId);
    if (!m) return std::nullopt;
    return MerchantContact{m->Email(), m->Name(), m->Contact(), m->DealerName(), m->Lang()};
  });
  TASKSETPICKERS({[](const std::string& statuses) -> std::optional<std::string> {
                    std::string id = MERCHSELECT(Value(statuses));
                    if (id.empty()) return std::nullopt;
                    return id;
                  },
                  []() -> std::optional<int> {
                    int64_t id = DEALERPICK();
                    if (id <= 0) return std::nullopt;
                    return static_cast<int>(id);
                  }});
  TODOSETDEALERSOURCE({[](int id) { return DEALERNAME(id); },
                       [](int id) {
                         DealerRef d = DEALER(id);
                         return d ? d->Prefix() : std::string();
                       }});
  UserAccessSources access;
  access.dealers = [] {
    std::vector<std::pair<int, std::string>> out;
    for (const Value& d : DEALERLIST())
      out.emplace_back(static_cast<int>(d.Arr()[0].Number().ToInt64()), d.Arr()[1].Text());
    return out;
  };
  // New merchant logins are for merchants of status A, C or N, by ID.
  access.merchants = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : MERCHLIST(true, Value("ACN"))) {
      size_t dash = line.find(" - ");
      if (dash == std::string::npos)
        out.emplace_back(line, "");
      else
        out.emplace_back(line.substr(0, dash), line.substr(dash + 3));
    }
    return out;
  };
  USERSETACCESSSOURCES(std::move(access));
  // The template engine reads merchants and dealers through these (both
  // libraries sit above the shell).
  TEMPLATESETMERCHANTSOURCE([](const std::string& id) -> TemplateMerchantRef {
    MerchantRef m = MERCHANT(id);
    if (!m) return nullptr;
    auto t = std::make_shared<TemplateMerchant>();
    t->merchId = id;
    t->dealer = static_cast<int>(m->Dealer().ToInt64());
    t->french = m->IsFrench();
    t->field = [m](const std::string& name, Value& out) {
      if (!m->HasField(name)) return false;
      out = m->GetField(name);
      return true;
    };
    return t;
  });
  TEMPLATESETDEALERSOURCE([] {
    std::vector<std::pair<int, std::string>> out;
    for (const Value& d : DEALERLIST())
      out.emplace_back(static_cast<int>(d.Arr()[0].Number().ToInt64()), d.Arr()[1].Text());
    return out;
  });
  USERMAINTSETDEALERNAMES([](int id) { return DEALERNAME(id); });
  // The task list's merchant view and the device lists of its alert rows.
  TaskListSources tasks;
  tasks.activeMerchants = [] { return MERCHLIST(true); };
  tasks.deviceList = [](const std::string& status) { INVLIST(status); };
  tasks.unlinkedImports = [] { return TRANIMPUNLINKED(false); };
  tasks.openUnlinkedImports = [] { TRANIMPUNLINKED(true); };
  TASKSETLISTSOURCES(std::move(tasks));
}

void PROGRAMWIRE() {
  PROGRAMWIREWINDOW();
  PROGRAMWIRESOURCES();
  // The modules that wire themselves to the window, the menu and the
  // error handler.
  INSTALLQTPRINTER();
  INSTALLPRINTPREVIEW();
  TASKINSTALLERRORTASKS();
  // An input form that cannot be laid out is mailed to the administrator.
  SETINPUTWINDOWERRORMAIL([](const std::string& subject, const std::string& body) {
    ERRORSENDMAIL(subject, body);
  });
  MAILVIEWINSTALL();
  WEBREPORTINGINSTALL();
  UPDATEDEVINSTALL();
  ACQPROINSTALL();
  DEALERSINSTALL();
  MCCINSTALL();
  // Funding below the acquirer's daily files: the ledger's alert, the bank
  // files, the payout and its reports; then the daily load, which posts into
  // the ledger and hands the payout its transaction-row writer.
  FUNDINGINSTALL();
  EFTFILESINSTALL();
  FUNDPAYOUTINSTALL();
  FUNDREPORTSINSTALL();
  TFILELOADINSTALL();
  ICCODEINSTALL();
  EMERGCHECKINSTALL();
  ELCORE365INSTALL();
  LOADOPINSTALL();
  PAPIINSTALL();
  COMPANYSETUPINSTALL();
  MERCHTOUCHPOINTINSTALL();
  LOADSETPENDINGLOADER([](bool manual) { FUNDAUTOLOADPENDING(manual); });
  // The hourly import, transfer posting, the Batch Ops menu and the
  // transaction search.
  TRANOPSINSTALL();
  // Billing plans (and the ledger's per-sale fee), gateway terminals and the
  // terminal inventory, message templates, users and groups, workflows.
  BILLINGINSTALL();
  // The plan catalogue and merchant values the dealer window and the
  // residual run read from above their library.
  BILLDEALERSOURCESINSTALL();
  // The monthly run, its statements, one-time and recurring charges, and the
  // card payment file it writes.
  BILLRUNINSTALL();
  STATEMENTINSTALL();
  POSTTRANSINSTALL();
  RECBILLINSTALL();
  PAYFILEINSTALL();
  // Card payers' details stored in clear by older versions are sealed by the
  // database check.
  FIXDBADDSTEP([] { MERCHSEALCARDDATA(); });
  FIXDBADDSTEP([] { PAYFILEUPGRADE(); });
  GATEWAYINSTALL();
  INVENTORYINSTALL();
  TEMPLATEINSTALL();
  USERMAINTINSTALL();
  TASKMGRINSTALL();
  WORKFLOWINSTALL();
  // The merchant window, above every module its pages call.
  MERCHEDINSTALL();
  REPORTSINSTALL();
  // The merchant ID change and the imports between company databases; the
  // developers' tools.
  MIGRATEINSTALL();
  DEVTOOLSINSTALL();
}

void PROGRAMWIREWINDOW() {
  MainDesktop desktop;
  desktop.screenSize = [] {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return std::pair<int, int>{1 << 20, 1 << 20};
    QRect r = s->availableGeometry();
    return std::pair<int, int>{r.width(), r.height()};
  };
  desktop.modalOpen = [] { return QApplication::activeModalWidget() != nullptr; };
  MAINSETDESKTOP(std::move(desktop));

  // The task list of the main window's left half.
  TASKLISTINSTALL();
}
