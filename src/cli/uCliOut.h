#pragma once
// What the commands of orvctl share: module texts made safe for a terminal, the names of order
// statuses, JSON in the order given, waits that keep the event loop running, and the catalogue's
// commands looked up as a user types them.

#include "model/uOrder.h"
#include "session/uParamSession.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

void PrintLine(const QString &AsLine, FILE *AFile);

// Text from a module as plain text for a terminal: control characters as \xHH and the backslash
// doubled, so that no reply can move the cursor or fake a column, and the output stays readable
// back.
QString PlainText(const QString &AsText);

QString StatusName(TOrderStatus AStatus);

// Starts a sequence of the parameter session and runs an event loop of its own until the sequence
// has ended; false when it did not start or was stopped.
bool RunSequence(const std::function<bool(const TParamSession::TSeqEnd &AOnEnd)> &AStart);

// The command as the catalogue spells it, looked up without regard to letter case (the
// catalogue's words are unique that way).
TQueryOrder *FindQuery(const TOrders &AOrders, const QString &AsWord);

QStringList QueriedValues(const TQueryOrder &AQuery);

// The compact JSON text of one value.
QString JsonText(const QJsonValue &AValue);

// A JSON object with its members in the order given (QJsonObject would sort them by key).
QString OrderedJsonObject(const QList<QPair<QString, QJsonValue>> &AMembers);

// A line of a parameter file that is a save command, "AT+" WORD "=" VALUES: its word; else empty.
QString SaveLineWord(const QString &AsLine);
