#pragma once
// The command catalogue: the category tree, the commands and their parameters, read from the
// SQLite file VozIzed.db. The tool only reads it.

#include "model/uOrder.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <stdexcept>

struct sqlite3;

// A database failure, with the database's own message.
class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The result of a query, read row by row as text and integers by column name, in any ASCII letter
// case as SQLite takes names (a NULL reads as the empty text or 0; where a name occurs twice, the
// first column of that name is read). Asking for a field the result does not have raises
// EDatabaseError.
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
    QStringList FFieldKeys; // the names in ASCII lower case, for the lookup
    QVector<QVector<QVariant>> FRows;
    qsizetype FiRow = 0;
};

// A category of the catalogue, as the parameter grid shows it.
struct TrCatgRecord
{
    QString sName;
    QString sCaption;
    // The category it belongs to; "Dev" puts it under the device's row.
    QString sOwnCategory;
    QString sHint;
    // Shown opened at first.
    bool bExpand = true;
};

class TDataModuleSql
{
public:
    // Opens AsDbFile (by default "VozIzed.db" in the working directory).
    explicit TDataModuleSql(const QString &AsDbFile = QStringLiteral("VozIzed.db"));
    ~TDataModuleSql();
    TDataModuleSql(const TDataModuleSql &) = delete;
    TDataModuleSql &operator=(const TDataModuleSql &) = delete;

    // Closes the current file and opens AsDbFile read-only. A file that cannot be opened is not
    // created: the connection stays closed and every read reports the database's error.
    void SetDatabase(const QString &AsDbFile);
    // The last SetDatabase opened its file.
    bool IsOpen() const { return bool(FDb); }
    // Runs AsSql and returns its result, positioned on the first row; valid until the next query.
    TDataSet &QueryBase(const QString &AsSql); // throws EDatabaseError
    TDataSet &QueryCCP();                      // throws EDatabaseError
    TDataSet &QueryCatgs();                    // throws EDatabaseError
    // The categories in the order of QueryCatgs. Throws EDatabaseError.
    QVector<TrCatgRecord> Catgs();
    // Rebuilds AOrders from the catalogue: one query order per command with its parameters.
    // Throws EDatabaseError; AOrders is left unchanged when the query itself fails.
    void DefQueryOrders(TOrders &AOrders);
    static QString GetCatgRowName(const QString &AsCatgName);

    static QString CCPSql();
    static QString CatgsSql();

private:
    struct TSqliteCloser
    {
        void operator()(sqlite3 *ADb) const;
    };
    std::unique_ptr<sqlite3, TSqliteCloser> FDb;
    QString FsOpenError;
    TDataSet FQuery;
};

// The process-wide catalogue, created by the program after its main window.
extern TDataModuleSql *DataModuleSql;
