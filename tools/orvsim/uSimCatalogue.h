#pragma once
// The simulator's own reading of the command catalogue: which commands a module knows,
// how many values each takes, their defaults and, for choice editors, the allowed values.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct TrSimParam {
  QByteArray sDef;            // param_def
  QList<QByteArray> Choices;  // allowed values; empty: any value is accepted

  // A value is accepted when it equals a choice or a choice's leading value (see .cpp).
  bool IsAccepted(const QByteArray &AsValue) const;
};

struct TrSimCmd {
  QByteArray sWord;  // cmd_name, exactly as stored (words are case-sensitive)
  QList<TrSimParam> Params;  // in param_order
};

class TSimCatalogue {
public:
  // Reads the catalogue read-only. False with a message naming the file and the cause.
  bool Load(const QString &AsPath, QString &AsError);
  const TrSimCmd *FindCmd(const QByteArray &AsWord) const;
  qsizetype Count() const { return FCmds.size(); }

  // "value(description)" and similar choice texts stand for their leading value.
  static QByteArray LeadingValue(const QByteArray &AsChoice);

private:
  QHash<QByteArray, TrSimCmd> FCmds;
};
