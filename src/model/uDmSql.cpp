/*
 * Reads the command catalogue from an SQLite file opened read-only, through the one connection
 * TDataModuleSql holds. QueryBase compiles a statement, copies every row into a TDataSet as
 * QVariants and keeps that set as the module's current result, replacing it on each query; the
 * typed readers then fetch values by column name in any ASCII case. Catgs and DefQueryOrders run
 * the two fixed statements and turn their rows into category records and into query orders with
 * parameters. Failures to open or to query surface as EDatabaseError.
 */
#include "model/uDmSql.h"

#include "support/uPublic.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

TDataModuleSql *DataModuleSql = nullptr;

namespace {
// Deleter for statement handles, so the statement is finalised on every exit from QueryBase,
// including the throws after it is prepared.
struct TStmtFinalizer
{
    void operator()(sqlite3_stmt *AStmt) const { sqlite3_finalize(AStmt); }
};
using TStmtPtr = std::unique_ptr<sqlite3_stmt, TStmtFinalizer>;

QString DbMessage(sqlite3 *ADb)
{
    return QString::fromUtf8(sqlite3_errmsg(ADb));
}

[[noreturn]] void RaiseDbError(const QString &AsMessage)
{
    throw EDatabaseError(AsMessage.toStdString());
}

QVariant ColumnValue(sqlite3_stmt *AStmt, int AiCol)
{
    switch (sqlite3_column_type(AStmt, AiCol)) {
    case SQLITE_NULL:
        // An invalid QVariant, which AsString reads as the empty text and AsInteger as 0.
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(AStmt, AiCol)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(AStmt, AiCol));
    default: // text, and blobs read as their bytes' UTF-8 text
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(AStmt, AiCol)),
                                          sqlite3_column_bytes(AStmt, AiCol)));
    }
}

// Lowers only A to Z; every other character keeps its case.
QString AsciiLower(const QString &AsText)
{
    QString s = AsText;
    for (QChar &c : s) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return s;
}

// A text read as an integer the way SQLite casts it: optional sign and leading digits, else 0.
qlonglong LeadingInteger(const QString &AsText)
{
    const QString s = AsText.trimmed();
    // Example: " -12.5x" trims to "-12.5x", the scan stops at the dot with end 3, and "-12" gives
    // -12; "abc" leaves an empty prefix and gives 0. isDigit also accepts non-ASCII digits, hence
    // the check below 128. A digit run too long for 64 bits fails QString::toLongLong and gives 0.
    qsizetype end = (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (end < s.size() && s.at(end).isDigit() && s.at(end).unicode() < 128)
        ++end;
    return s.left(end).toLongLong();
}
} // namespace

void TDataModuleSql::TSqliteCloser::operator()(sqlite3 *ADb) const
{
    sqlite3_close_v2(ADb);
}

int TDataSet::FieldIndex(const QString &AsField) const
{
    // SQLite takes identifiers without regard to ASCII letter case, so a column declared as
    // CMD_NAME is the column cmd_name.
    const int i = int(FFieldKeys.indexOf(AsciiLower(AsField)));
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(AsField).toStdString());
    return i;
}

QString TDataSet::AsString(const QString &AsField) const
{
    // The field is checked before Eof, so an unknown name throws even past the last row.
    const int col = FieldIndex(AsField);
    return Eof() ? QString() : FRows.at(FiRow).at(col).toString();
}

int TDataSet::AsInteger(const QString &AsField) const
{
    const int col = FieldIndex(AsField);
    if (Eof())
        return 0;
    const QVariant &v = FRows.at(FiRow).at(col);
    qlonglong n = 0;
    switch (v.typeId()) {
    case QMetaType::LongLong:
        n = v.toLongLong();
        break;
    case QMetaType::Double:
        // Cut toward zero: 3.9 gives 3, -3.9 gives -3.
        n = qlonglong(v.toDouble());
        break;
    case QMetaType::QString:
        n = LeadingInteger(v.toString());
        break;
    // NULL and any other type stay 0; after the switch 5000000000 clamps to 2147483647.
    default:
        break;
    }
    // Clamped, so that a large value does not wrap to 0 and change its meaning.
    return int(std::clamp<qlonglong>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

TDataModuleSql::TDataModuleSql(const QString &AsDbFile)
{
    SetDatabase(AsDbFile);
}

TDataModuleSql::~TDataModuleSql() = default;

void TDataModuleSql::SetDatabase(const QString &AsDbFile)
{
    // The old connection is closed first, so a failed open leaves no connection rather than the
    // previous file.
    FDb.reset();
    FsOpenError.clear();
    sqlite3 *db = nullptr;
    // Read-only: a missing file is reported, not created empty.
    const int rc = sqlite3_open_v2(AsDbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    FDb.reset(db); // also on failure: the handle carries the message and must be closed
    if (rc != SQLITE_OK) {
        // A null db means SQLite could not allocate a handle, so the text comes from the result
        // code; either way it reads "message: path".
        FsOpenError = QStringLiteral("%1: %2").arg(db ? DbMessage(db) : QString::fromUtf8(sqlite3_errstr(rc)),
                                                   AsDbFile);
        FDb.reset();
    }
}

TDataSet &TDataModuleSql::QueryBase(const QString &AsSql)
{
    // The current result is emptied first, so after a failed query a set returned by an earlier
    // call holds no rows instead of stale ones.
    FQuery = TDataSet();
    if (!FDb)
        RaiseDbError(FsOpenError);

    const QByteArray sql = AsSql.toUtf8();
    sqlite3_stmt *raw = nullptr;
    // Only the first statement in AsSql is compiled; any text after it is not run.
    if (sqlite3_prepare_v2(FDb.get(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        RaiseDbError(DbMessage(FDb.get()));
    const TStmtPtr stmt(raw);
    // SQLite reports success with no statement when the text holds only whitespace or comments.
    if (!stmt)
        RaiseDbError(QStringLiteral("empty statement"));

    TDataSet result;
    const int columns = sqlite3_column_count(stmt.get());
    // Each name is kept twice: as given for FieldNames, and ASCII-lowered as the lookup key.
    for (int c = 0; c < columns; ++c) {
        result.FFieldNames << QString::fromUtf8(sqlite3_column_name(stmt.get(), c));
        result.FFieldKeys << AsciiLower(result.FFieldNames.constLast());
    }
    int rc;
    // Every row is copied into memory, so the statement can be finalised when this function
    // returns and the set needs no open handle.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << ColumnValue(stmt.get(), c);
        result.FRows << row;
    }
    // On a step error the rows read so far are dropped with the local result, and FQuery stays
    // empty.
    if (rc != SQLITE_DONE)
        RaiseDbError(DbMessage(FDb.get()));

    FQuery = std::move(result);
    return FQuery;
}

QString TDataModuleSql::CCPSql()
{
    static const QStringList lines = {
        QStringLiteral("SELECT *"),
        QStringLiteral("FROM category AS a"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("category AS b ON b.catg_own_category = a.catg_name"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("category AS c ON c.catg_own_category = b.catg_name"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("category AS d ON d.catg_own_category = c.catg_name"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("category AS e ON e.catg_own_category = d.catg_name"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("cmd ON cmd_own_category = a.catg_name OR"),
        QStringLiteral("cmd_own_category = b.catg_name OR"),
        QStringLiteral("cmd_own_category = c.catg_name OR"),
        QStringLiteral("cmd_own_category = d.catg_name OR"),
        QStringLiteral("cmd_own_category = e.catg_name"),
        QStringLiteral("LEFT JOIN"),
        QStringLiteral("param ON param_own_cmd = cmd_name"),
        QStringLiteral("WHERE a.catg_own_category = 'Dev'"),
        QStringLiteral("ORDER BY a.catg_order,"),
        QStringLiteral("b.catg_order,"),
        QStringLiteral("c.catg_order,"),
        QStringLiteral("d.catg_order,"),
        QStringLiteral("e.catg_order,"),
        QStringLiteral("cmd_order,"),
        QStringLiteral("param_order"),
    };
    return lines.join(CRLF);
}

QString TDataModuleSql::CatgsSql()
{
    static const QStringList lines = {
        QStringLiteral("SELECT *"),
        QStringLiteral("FROM \"category\""),
        QStringLiteral("ORDER BY"),
        QStringLiteral("category.catg_own_category ASC,"),
        QStringLiteral("category.catg_order ASC"),
    };
    return lines.join(CRLF);
}

TDataSet &TDataModuleSql::QueryCCP()
{
    return QueryBase(CCPSql());
}

TDataSet &TDataModuleSql::QueryCatgs()
{
    return QueryBase(CatgsSql());
}

QVector<TrCatgRecord> TDataModuleSql::Catgs()
{
    QVector<TrCatgRecord> catgs;
    TDataSet &ds = QueryCatgs();
    for (ds.First(); !ds.Eof(); ds.Next())
        catgs.append({ds.AsString(QStringLiteral("catg_name")), ds.AsString(QStringLiteral("catg_caption")),
                      ds.AsString(QStringLiteral("catg_own_category")), ds.AsString(QStringLiteral("catg_hint")),
                      ds.AsInteger(QStringLiteral("catg_expand")) != 0});
    return catgs;
}

void TDataModuleSql::DefQueryOrders(TOrders &AOrders)
{
    // Querying before Clear is what keeps AOrders intact when the query throws; a missing column
    // found later throws from AsString with AOrders partly rebuilt.
    TDataSet &ds = QueryCCP();
    AOrders.Clear();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const QString cmdName = ds.AsString(QStringLiteral("cmd_name"));
        // Categories without commands arrive with NULL command columns, read as the empty text,
        // and are skipped.
        if (cmdName.isEmpty())
            continue;
        // One order per command word: a command met again on a later row gets that row's parameter
        // added to its existing order, and its category comes from the first row only.
        TQueryOrder *order = AOrders.FindQueryCmd(cmdName);
        if (!order) {
            order = AOrders.AddQuery(cmdName);
            order->SetsCatg(ds.AsString(QStringLiteral("cmd_own_category")));
        }
        const QString paramName = ds.AsString(QStringLiteral("param_name"));
        // A command without parameters keeps its order with an empty parameter list.
        if (paramName.isEmpty())
            continue;
        TOdrParam *param = order->Params().Add();
        param->SetsParamName(paramName);
        param->SetsParamCaption(ds.AsString(QStringLiteral("param_caption")));
        param->SetsParamHint(ds.AsString(QStringLiteral("param_hint")));
        param->SetsParamType(ds.AsString(QStringLiteral("param_type")));
        param->SetsParamOptional(ds.AsString(QStringLiteral("param_optional")));
        param->SetParamValue(-1, ds.AsString(QStringLiteral("param_def")));
        param->SetsParamOwnCmd(ds.AsString(QStringLiteral("param_own_cmd")));
    }
}

QString TDataModuleSql::GetCatgRowName(const QString &AsCatgName)
{
    return QStringLiteral("cxGrid_Catg_") + AsCatgName;
}
