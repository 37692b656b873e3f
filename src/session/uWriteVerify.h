#pragma once
// Writing values and proving that the modules took them: each command is written to the ticked
// devices as an edit writes it, then read back from every device it went to and compared. A module
// may answer OK and keep its old value; only the read-back shows it.

#include "session/uParamSession.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What one device made of one command written to it.
struct TrReadBack
{
    TDevice *Dev = nullptr;
    QString sCmdWord;
    QString sWritten;
    TOrderStatus SaveStatus = osUnExecuted;
    TOrderStatus ReadStatus = osUnExecuted;
    QStringList Values;

    // The device answered the read-back with the values written.
    bool bTaken() const;
};

// The results of a write with its read-back, one per device and command; what a search or a newer
// read freed meanwhile is left out. AbDone is false when something newer stopped the check: a
// read-back still unanswered then says nothing about the module.
using TReadBackEnd = std::function<void(const QVector<TrReadBack> &AResults, bool AbDone)>;

// Writes each command (word and comma text of its values) to the ticked devices as WriteCmd does,
// waits up to AiWaitMs for the save replies, then switches each device's echo on, sends it the
// query of every command it was written, and waits up to AiWaitMs for those replies: one sequence
// of ASession, true when it started (refused, sending nothing, when a ticked device's address is
// not its own alone: TParamSession::MayWriteTicked). A device is read back through its own query order of the
// command (one is added where it has none). AOnEnd hears the results, also when the sequence was
// stopped (a newer read, a freed device); not when the session was freed.
bool WriteAndReadBack(TParamSession &ASession, const QVector<QPair<QString, QString>> &ACmds, int AiWaitMs,
                      TReadBackEnd AOnEnd);
