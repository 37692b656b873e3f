#pragma once
// The modules of a firmware campaign, read from a file: what "orvctl search --json" prints (an
// array of objects with "mac" and "ip"), or text with one "MAC,IP" line per module (a header line
// and "#" comments allowed). Also the plain form of a MAC that the command line accepts.

#include <QByteArray>
#include <QList>
#include <QString>

struct TrModuleAddr
{
    QString sMac; // 12 upper-case hexadecimal digits
    QString sIp;
};

// A MAC as 12 upper-case hexadecimal digits (":" and "-" between bytes allowed, any letter case);
// empty when AsText is none.
QString PlainMacText(const QString &AsText);

// Reads a list of modules; false with AsError naming the line or the JSON fault. The list may
// still hold duplicates: see ModuleListFault.
bool ReadModuleList(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError);
// Why the list cannot be a campaign: empty, a module listed twice, or two modules sharing an
// address (one would be given the other's). Empty when it can.
QString ModuleListFault(const QList<TrModuleAddr> &AModules);
