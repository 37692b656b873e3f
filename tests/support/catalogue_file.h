#pragma once
// Catalogue files written from SQL text, for tests and benchmarks that need a catalogue of their
// own shape.

#include <QString>

#include <sqlite3.h>
#include <string>

// The catalogue's three tables, declared as in the catalogue that comes with the tool.
inline constexpr const char *CatalogueSchema =
    "CREATE TABLE category (catg_name TEXT PRIMARY KEY, catg_own_category TEXT, catg_caption TEXT,"
    " catg_expand INTEGER, catg_hint TEXT, catg_order INTEGER);"
    "CREATE TABLE cmd (cmd_name TEXT PRIMARY KEY, cmd_own_category TEXT, cmd_order INTEGER);"
    "CREATE TABLE param (param_name TEXT, param_caption TEXT, param_hint TEXT, param_type TEXT,"
    " param_optional TEXT, param_def TEXT, param_own_cmd TEXT, param_order INTEGER);";

// Creates the database file AsPath and runs AsSql in it. Returns SQLite's error text, empty when
// the file was opened and every statement ran.
inline std::string WriteCatalogue(const QString &AsPath, const std::string &AsSql)
{
    sqlite3 *db = nullptr;
    std::string error;
    if (sqlite3_open(AsPath.toUtf8().constData(), &db) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "sqlite3_open failed";
    } else {
        char *err = nullptr;
        if (sqlite3_exec(db, AsSql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            error = err ? err : "sqlite3_exec failed";
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return error;
}
