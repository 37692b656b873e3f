#pragma once
// The command catalogue: the category tree, the commands and their parameters, read from the
// SQLite file VozIzed.db. The tool only reads it.

#include "uOrder.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <stdexcept>

struct sqlite3;

// A database failure, with the database's own message.
class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The result of a query, read row by row as text and integers by column name (a NULL reads as
// the empty text or 0; where a name occurs twice, the first column of that name is read).
class TDataSet
{
public:
    bool Eof() const { return FiRow >= FRows.size(); }
    void First() { FiRow = 0; }
    void Next() { ++FiRow; }
    int RecordCount() const { return int(FRows.size()); }
    QString AsString(const QString &AsField) const;
    int AsInteger(const QString &AsField) const;
    const QStringList &FieldNames() const { return FFieldNames; }

private:
    friend class TDataModuleSql;
    int FieldIndex(const QString &AsField) const;
    QStringList FFieldNames;
    QVector<QVector<QVariant>> FRows;
    qsizetype FiRow = 0;
};

class TDataModuleSql
{
public:
    // Opens AsDbFile (by default "VozIzed.db" in the working directory). A missing file is not
    // created: the connection stays closed and the first read reports the database's error.
    explicit TDataModuleSql(const QString &AsDbFile = QStringLiteral("VozIzed.db"));
    ~TDataModuleSql();
    TDataModuleSql(const TDataModuleSql &) = delete;
    TDataModuleSql &operator=(const TDataModuleSql &) = delete;

    void SetDatabase(const QString &AsDbFile); // throws EDatabaseError
    // Runs AsSql and returns its result, positioned on the first row; valid until the next query.
    TDataSet &QueryBase(const QString &AsSql); // throws EDatabaseError
    TDataSet &QueryCCP();
    TDataSet &QueryCatgs();
    // Rebuilds AOrders from the catalogue: one query order per command with its parameters.
    void DefQueryOrders(TOrders &AOrders);
    static QString GetCatgRowName(const QString &AsCatgName);

    static QString CCPSql();
    static QString CatgsSql();

private:
    sqlite3 *FDb = nullptr;
    QString FsOpenError;
    TDataSet FQuery;
};

// The process-wide catalogue, created by the program after its main window.
extern TDataModuleSql *DataModuleSql;
