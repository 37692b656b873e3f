#pragma once
// The modules of a firmware campaign, read from a file: what "orvctl search --json" or "orvctl
// fwup --json" prints (an array of objects with "mac" and "ip"), or CSV text: one "MAC,IP" line
// per module, or a table whose header line names its columns ("mac" and "ip" among them, as a
// campaign's report does). "#" comment lines and blank lines are passed over. Also the plain form
// of a MAC that the command line accepts.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

struct TrModuleAddr
{
    TrModuleAddr() = default;
    TrModuleAddr(QString AsMac, QString AsIp, QString AsVersion = QString(), QString AsResult = QString())
        : sMac(std::move(AsMac)), sIp(std::move(AsIp)), sVersion(std::move(AsVersion)), sResult(std::move(AsResult))
    {
    }

    QString sMac; // 12 upper-case hexadecimal digits
    QString sIp;
    QString sVersion; // the version the list knows the module by; empty when it gives none
    QString sResult;  // a campaign report's result for the module; empty when the list has none
};

// A MAC as 12 upper-case hexadecimal digits (":" and "-" between bytes allowed, any letter case);
// empty when AsText is none.
QString PlainMacText(const QString &AsText);

// Reads a list of modules; false with AsError naming the line or the JSON fault. The list may
// still hold duplicates: see ModuleListFault.
bool ReadModuleList(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError);
// Keeps the modules whose result is not "success" or "already current": a campaign's report
// made the list of the modules to try again. False when the list holds no results.
bool KeepUnfinished(QList<TrModuleAddr> &AModules);
// Why the list cannot be a campaign: empty, a module listed twice, or two modules sharing an
// address (one would be given the other's). Empty when it can.
QString ModuleListFault(const QList<TrModuleAddr> &AModules);
