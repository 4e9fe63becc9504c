// The script side of "Execute Source File": compiling, the script's
// read-only database connection, the `Program` object and the run on a
// thread of its own.
#include <mysql.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QObject>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <regex>
#include <thread>

#include "common/Globals.h"
#include "common/Operator.h"
#include "data/SQLFunc.h"
#include "data/TMySQL.h"
#include "tools/RunSource.h"
#include "ui/Kit.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

// "SyntaxError: ... (line 3)" of an error value; its line when it has one.
std::string ErrorText(const QJSValue& error) {
  std::string text = S(error.toString());
  const int line = error.property("lineNumber").toInt();
  if (line > 0) text += " (line " + std::to_string(line) + ")";
  return text;
}

// A column's text as the script gets it: numbers of whole and floating
// columns as numbers, the rest (DECIMAL included, so no cent is lost) as the
// server's text.
QJSValue CellValue(const ScriptRows::Column& c, const std::optional<std::string>& text) {
  namespace T = MySQLType;
  if (!text) return QJSValue(QJSValue::NullValue);
  const std::string& t = *text;
  switch (c.type) {
    case T::Tiny:
    case T::Short:
    case T::Long:
    case T::LongLong:
    case T::Int24:
    case T::Year: {
      // Beyond 2^53 a number would change: such a value stays text.
      long long n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (ec == std::errc() && end == t.data() + t.size() && std::llabs(n) <= (1LL << 53))
        return QJSValue(static_cast<double>(n));
      break;
    }
    case T::Float:
    case T::Double: {
      bool ok = false;
      const double d = Q(t).toDouble(&ok);
      if (ok) return QJSValue(d);
      break;
    }
    case T::Bit: {
      double n = 0;
      for (unsigned char b : t) n = n * 256 + b;
      return QJSValue(n);
    }
    default:
      break;
  }
  return QJSValue(Q(t));
}

}  // namespace

// ---- Compiling ---------------------------------------------------------------------------

std::string RUNSOURCEENTRYNAME(const std::string& text) {
  static const std::regex entry(R"((^|[^A-Za-z0-9_$])function\s*\*?\s*(entrypoint)\s*\()",
                                std::regex::icase);
  std::smatch m;
  return std::regex_search(text, m, entry) ? m[2].str() : std::string();
}

ScriptCompiled RUNSOURCECOMPILE(const std::string& text, const std::string& name) {
  // Checked as the body of a new function, which compiles it and runs
  // nothing. The engine's message for a text that does not compile comes
  // from reading it as a script: a text that is no function body is no
  // script either, so nothing of it runs there either.
  QJSEngine engine;
  QJSValue body = engine.globalObject().property("Function").callAsConstructor({Q(text)});
  if (!body.isError()) return {true, ""};
  QJSValue script = engine.evaluate(Q(text), Q(name));
  const QJSValue& error = script.isError() ? script : body;
  const int line = error.property("lineNumber").toInt();
  return {false,
          name + "(" + std::to_string(line > 0 ? line : 1) + ") " + S(error.toString()) + "\r\n"};
}

// ---- The script's database reads ---------------------------------------------------------

std::shared_ptr<TMySQLServer> RUNSOURCECONNECT(std::string& error) {
  if (!OSERVER || !OSERVER->IsConnected()) {
    error = "No connection to the database server";
    return nullptr;
  }
  auto conn = OSERVER->Twin();
  // Every transaction of the session is read-only: the server refuses any
  // write to a table and any statement that would commit one (DDL included).
  if (conn->NetErr() || !conn->SelectDB(CDATABASE) ||
      !conn->Execute("SET SESSION TRANSACTION READ ONLY")) {
    error = conn->Error();
    return nullptr;
  }
  return conn;
}

bool RUNSOURCEQUERY(TMySQLServer& conn, const std::string& sql, ScriptRows& out,
                    std::string& error) {
  out = {};
  error.clear();
  // The server says what the statement is: one statement (the connection
  // takes no multi-statements) that returns rows. What returns none (SET,
  // SELECT ... INTO OUTFILE, KILL, a transaction's start) is refused before
  // it runs; the read-only session refuses writes of the rest.
  MYSQL_STMT* stmt = conn.Handle() ? mysql_stmt_init(conn.Handle()) : nullptr;
  if (!stmt) {
    error = conn.Handle() ? "Out of memory" : "No connection to the database server";
    return false;
  }
  const bool prepared = mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0;
  if (!prepared)
    error = mysql_stmt_error(stmt);
  else if (mysql_stmt_param_count(stmt) != 0)
    error = "Program.query takes no ? values: write the values into the statement";
  else if (mysql_stmt_field_count(stmt) == 0)
    error = "Program.query runs only a statement that returns rows";
  mysql_stmt_close(stmt);
  if (!error.empty()) {
    SQLERRORLOG(sql, error, std::source_location::current());
    return false;
  }

  bool tooMany = false;
  const bool ok = conn.Scan(
      sql,
      [&](const TMySQLFieldList& fields) {
        for (const auto& f : fields) out.columns.push_back({f.name, f.type, f.charsetnr});
      },
      [&](const TMySQLRowView& row) {
        if (out.rows.size() >= RUNSOURCEMAXROWS) {
          tooMany = true;  // the rest is read and dropped
          return;
        }
        std::vector<std::optional<std::string>> r(row.count);
        for (size_t i = 0; i < row.count; ++i) r[i] = row.Optional(i);
        out.rows.push_back(std::move(r));
      },
      true);
  if (!ok) {
    error = conn.Error();
    out = {};
    return false;
  }
  if (tooMany) {
    error = "The statement returned more than " + std::to_string(RUNSOURCEMAXROWS) +
            " rows: narrow it (WHERE, LIMIT)";
    out = {};
    return false;
  }
  return true;
}

// ---- One run ------------------------------------------------------------------------------

struct ScriptRunner::State {
  std::mutex m;
  QJSEngine* engine = nullptr;  // while the worker has one
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> inQuery{false};
  unsigned long queryThread = 0;  // the script connection's server thread
  // A fault of the program's own code called from the script (a ProgramExit
  // of a box, say): the script is stopped and the fault rethrown after it.
  std::exception_ptr fault;

  void Interrupt() {
    std::lock_guard<std::mutex> lock(m);
    if (engine) engine->setInterrupted(true);
  }
  // On the GUI thread: the engine is interrupted and a statement the script
  // waits for ends on the server (the connection is the script's own, so
  // nothing else of the program is touched).
  void Stop() {
    if (!running || stopped.exchange(true)) return;
    Interrupt();
    if (inQuery && queryThread && OSERVER)
      OSERVER->Execute("KILL QUERY " + std::to_string(queryThread));
  }
  // Keeps the first fault and stops the script.
  void Fail(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!fault) fault = e;
    }
    Stop();
  }
  bool Failed() {
    std::lock_guard<std::mutex> lock(m);
    return static_cast<bool>(fault);
  }
};

namespace {

// The object `Program` of a script; lives on the script's thread. Its calls
// that show something run on the GUI thread, which waits for the script in
// an event loop.
class ScriptProgram : public QObject {
  Q_OBJECT
 public:
  ScriptProgram(ScriptRunner::State& state, std::shared_ptr<TMySQLServer> conn)
      : state_(state), conn_(std::move(conn)) {}

  Q_INVOKABLE QJSValue query(const QJSValue& sql) {
    QJSEngine* engine = qjsEngine(this);
    ScriptRows rows;
    std::string error;
    state_.inQuery = true;
    const bool ok = RUNSOURCEQUERY(*conn_, S(sql.toString()), rows, error);
    state_.inQuery = false;
    if (!ok) {
      engine->throwError(QJSValue::GenericError, Q(error));
      return {};
    }
    QJSValue list = engine->newArray(static_cast<uint>(rows.rows.size()));
    std::vector<QString> names;
    for (const auto& c : rows.columns) names.push_back(Q(c.name));
    for (size_t r = 0; r < rows.rows.size(); ++r) {
      QJSValue row = engine->newObject();
      for (size_t c = 0; c < names.size(); ++c)
        row.setProperty(names[c], CellValue(rows.columns[c], rows.rows[r][c]));
      list.setProperty(static_cast<quint32>(r), row);
    }
    return list;
  }
  Q_INVOKABLE void message(const QJSValue& text) {
    const std::string t = S(text.toString());
    OnGui([&] { OPERATOR().Message(MsgKind::Info, RUNSOURCETITLE, t); });
  }
  Q_INVOKABLE void status(const QJSValue& text) {
    const std::string t = S(text.toString());
    OnGui([&] { OPERATOR().Status(t); });
  }

 private:
  void OnGui(const std::function<void()>& fn) {
    if (state_.Failed()) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          try {
            fn();
          } catch (...) {
            state_.Fail(std::current_exception());
          }
        },
        Qt::BlockingQueuedConnection);
  }

  ScriptRunner::State& state_;
  std::shared_ptr<TMySQLServer> conn_;
};

// Loads the text and calls its entry function; on the script's thread.
ScriptOutcome Work(ScriptRunner::State& state, const std::string& text, const std::string& name,
                   const std::string& entry, std::shared_ptr<TMySQLServer> conn) {
  using End = ScriptOutcome::End;
  ScriptProgram program(state, std::move(conn));
  QJSEngine engine;  // goes before the object it shows
  engine.globalObject().setProperty("Program", engine.newQObject(&program));
  QJSEngine::setObjectOwnership(&program, QJSEngine::CppOwnership);
  {
    std::lock_guard<std::mutex> lock(state.m);
    state.engine = &engine;
    if (state.stopped) engine.setInterrupted(true);
  }
  ScriptOutcome out;
  QJSValue loaded = engine.evaluate(Q(text), Q(name));
  if (loaded.isError()) {
    out = {End::NotLoaded, ErrorText(loaded)};
  } else {
    QJSValue fn = engine.globalObject().property(Q(entry));
    QJSValue result = fn.isCallable() ? fn.call() : QJSValue();
    if (!fn.isCallable())
      out = {End::Failed, entry + " is not a function"};
    else if (result.isError())
      out = {End::Failed, ErrorText(result)};
  }
  if (state.stopped) out = {End::Stopped, out.error};
  std::lock_guard<std::mutex> lock(state.m);
  state.engine = nullptr;
  return out;
}

}  // namespace

ScriptRunner::ScriptRunner() : state_(std::make_shared<State>()) {}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Running() const {
  return state_->running;
}

void ScriptRunner::Stop() {
  state_->Stop();
}

ScriptOutcome ScriptRunner::Run(const std::string& text, const std::string& name,
                                const std::string& entry, std::shared_ptr<TMySQLServer> conn) {
  auto state = state_;
  state->done = false;
  state->stopped = false;
  {
    std::lock_guard<std::mutex> lock(state->m);
    state->fault = nullptr;
  }
  state->queryThread = conn ? conn->ThreadId() : 0;
  state->running = true;
  ScriptOutcome out;
  std::thread worker([&, state] {
    out = Work(*state, text, name, entry, std::move(conn));
    state->done = true;
    // Wakes the loop below.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
  });
  while (!state->done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A handler that failed meanwhile ends the script; its fault goes on
    // once the script has ended.
    try {
      KitRethrowPending();
    } catch (...) {
      state->Fail(std::current_exception());
    }
  }
  worker.join();
  state->running = false;
  if (state->fault) std::rethrow_exception(state->fault);
  return out;
}

#include "RunSourceScript.moc"
