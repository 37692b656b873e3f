/*
 * Loads the command catalogue from an SQLite file opened read-only. Every command name is read
 * from cmd first, then each command's parameters are read from param in param_order, with the
 * allowed values kept only for choice-editor kinds. Commands are held in a hash keyed by their
 * exact word, and FindCmd looks them up there. IsAccepted checks a value against a parameter's
 * choices, comparing the raw value, its unquoted form and each choice's leading value. Any failure
 * in Load leaves the catalogue empty.
 */
#include "uSimCatalogue.h"
#include "uSimText.h"

#include <sqlite3.h>

#include <memory>

namespace {

// The editor kinds whose param_optional lists the only values a module takes.
bool IsChoiceKind(const QByteArray &AsType) {
  // Only these two kinds restrict values; a parameter of any other kind keeps Choices empty and
  // accepts anything.
  return AsType == "TcxComboBoxProperties" || AsType == "TcxRadioGroupProperties";
}

// A NULL column gives a null pointer from sqlite3_column_text, which becomes an empty array. The
// byte count is read after the text call, so it measures the text just returned.
QByteArray ColumnText(sqlite3_stmt *AStmt, int AiCol) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(AStmt, AiCol));
  return p ? QByteArray(p, sqlite3_column_bytes(AStmt, AiCol)) : QByteArray();
}

// These deleters let unique_ptr close the database and finalise statements on every return path,
// early failures included.
struct TDbClose {
  void operator()(sqlite3 *ADb) const { sqlite3_close(ADb); }
};
struct TStmtFinalize {
  void operator()(sqlite3_stmt *AStmt) const { sqlite3_finalize(AStmt); }
};
using TDbPtr = std::unique_ptr<sqlite3, TDbClose>;
using TStmtPtr = std::unique_ptr<sqlite3_stmt, TStmtFinalize>;

}  // namespace

QByteArray TSimCatalogue::LeadingValue(const QByteArray &AsChoice) {
  // The value ends where its description begins: "1(On)", "1 On", "1:On", "1=On" all mean 1.
  qsizetype i = 0;
  // The scan stops at the first '(', space, ':' or '='. For example, "1(On)" gives "1". A choice
  // with none of these returns whole, and one starting with a separator returns empty.
  while (i < AsChoice.size() && !QByteArray("( :=").contains(AsChoice.at(i)))
    ++i;
  return AsChoice.left(i);
}

bool TrSimParam::IsAccepted(const QByteArray &AsValue) const {
  if (Choices.isEmpty())
    return true;
  // The tool writes a value holding a space or comma in double quotes; compare its content too.
  const QByteArray bare = UnquoteText(AsValue);
  for (const QByteArray &choice : Choices) {
    const QByteArray lead = TSimCatalogue::LeadingValue(choice);
    // An empty leading value is never compared, so a choice that starts with a separator matches
    // only in full. bare is the value after UnquoteText, so a quoted "1" also meets choice
    // "1(On)".
    if (AsValue == choice || bare == choice || (!lead.isEmpty() && (AsValue == lead || bare == lead)))
      return true;
  }
  return false;
}

bool TSimCatalogue::Load(const QString &AsPath, QString &AsError) {
  FCmds.clear();
  sqlite3 *raw = nullptr;
  // rc is kept because fail reports sqlite3_errstr(rc) when no handle was made and cannot ask the
  // handle for its message.
  const int rc = sqlite3_open_v2(AsPath.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
  TDbPtr db(raw);
  auto fail = [&](const char *AsWhat) {
    AsError = QStringLiteral("catalogue %1: %2: %3")
                  .arg(AsPath, QLatin1String(AsWhat),
                       QString::fromUtf8(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
    // Clearing on every failure means a partly read catalogue is never left behind.
    FCmds.clear();
    return false;
  };
  if (rc != SQLITE_OK)
    return fail("cannot open");

  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT cmd_name FROM cmd", -1, &stmt, nullptr) != SQLITE_OK)
    return fail("cannot read the commands");
  TStmtPtr cmds(stmt);
  int step;
  // Empty names are skipped. Inserting a name already present replaces the earlier entry with a
  // fresh one that has no parameters.
  while ((step = sqlite3_step(cmds.get())) == SQLITE_ROW) {
    const QByteArray word = ColumnText(cmds.get(), 0);
    if (!word.isEmpty())
      FCmds.insert(word, TrSimCmd{word, {}});
  }
  // If the loop ends on anything but SQLITE_DONE, it was a read error, not the end of the rows.
  if (step != SQLITE_DONE)
    return fail("cannot read the commands");

  // stmt is reused here while cmds still owns the first statement. The ORDER BY is what makes the
  // appends below follow param_order within each command.
  if (sqlite3_prepare_v2(db.get(),
                         "SELECT param_own_cmd, param_type, param_optional, param_def FROM param "
                         "ORDER BY param_own_cmd, param_order",
                         -1, &stmt, nullptr) != SQLITE_OK)
    return fail("cannot read the parameters");
  TStmtPtr params(stmt);
  while ((step = sqlite3_step(params.get())) == SQLITE_ROW) {
    auto it = FCmds.find(ColumnText(params.get(), 0));
    if (it == FCmds.end())
      continue;  // a parameter of no known command is never asked for
    TrSimParam param;
    param.sDef = ColumnText(params.get(), 3);
    if (IsChoiceKind(ColumnText(params.get(), 1))) {
      // SplitOutsideQuotes breaks param_optional into items. Each item is trimmed, and empty ones
      // are dropped, so a list with stray separators adds no empty choice.
      for (const QByteArray &choice : SplitOutsideQuotes(ColumnText(params.get(), 2))) {
        const QByteArray item = choice.trimmed();
        if (!item.isEmpty())
          param.Choices.append(item);
      }
    }
    it->Params.append(param);
  }
  if (step != SQLITE_DONE)
    return fail("cannot read the parameters");
  return true;
}

// The pointer points into the hash. It stays usable only until the hash changes, for example by
// another Load.
const TrSimCmd *TSimCatalogue::FindCmd(const QByteArray &AsWord) const {
  const auto it = FCmds.constFind(AsWord);
  return it == FCmds.constEnd() ? nullptr : &*it;
}
