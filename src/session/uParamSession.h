#pragma once
// The exchange of parameters with modules, without any widget: reading a device (its orders
// rebuilt from the catalogue, the echo switched on, the visible commands sent in packets), reading
// further commands, writing a command's values to the ticked devices, the management texts and
// the serial line's configuration state. The window and orvctl both drive it; what they show of
// the results is their own.
//
// Sequences. The search, the configuration state, an import, the management texts, the
// console's texts and the waits of orvctl run as sequences (TSequence): queues of texts and pauses driven by a timer and by the replies
// on the session's event loop, so their pauses block nothing and nest no event loop; each call
// starts one and returns, and its end is told to the optional TSeqEnd. At most one runs at a time.
//
// Pauses. A read, its further commands and a write still send through the transceiver's batch,
// whose pauses (after each packet, and the serial line's after each write) keep the event loop
// running. Replies are parsed and user actions run inside these pauses. What may change meanwhile, and how a
// running sequence notices it at its next check (right after each send, before it touches
// anything again):
// - the session itself may be freed (its owner drops the transceiver): a watch on the session;
//   nothing of it is touched afterwards, and its running read's batch is stopped as below;
// - the device may be freed and the registry cleared (a search): watches on the device and the
//   registry;
// - the device's orders may be rebuilt (a newer read of the same device): a watch on the order
//   list; a batch inside the transceiver stops on the same watch;
// - a newer read of any device may start: a read counter. The newer read also unmarks the older
//   read's query orders (their rows are no longer shown), so the older batch, which is inside the
//   transceiver, skips what it has not sent yet;
// - replies set statuses and values of orders, and the callbacks run: a sequence keeps no order
//   across a pause that it does not find again or check first.
// The transceiver (the ISend) and the catalogue are not watched: they must outlive the session.
//
// Busy rule. While a sequence is inside one of its pauses the session is busy (IsBusy) and the
// front end disables what would start another one. A sequence started anyway is refused (it
// returns false and sends nothing), with one exception: reading a device starts even then, and
// the running reads stop at their next check. Nothing at all starts during the
// configuration-state entry, so no byte can come between "+++" and "a", nor during an import,
// whose lines must reach the modules whole and in their order.
//
// What the module holds. A save order the module answers with OK also becomes the queried
// values of the command's query order: the orders then say what the module was last seen to
// hold, which is what an export writes.

#include "session/uSequence.h"
#include "settings/uIniOpt.h"
#include "transport/uSendIntf.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>

class TDataModuleSql;

// The [AT] limits a read uses, as Cfg.ini holds them.
struct TrSessionCfg
{
    // Commands merged into one packet (its low 16 bits are used; 0: all in one packet).
    int32_t iMaxSendOrdersCount = TIniOpt::DefMaxSendOrdersCount;
    // Pause in milliseconds after each packet.
    int32_t iSendOrdersDelayMs = DefSendDelayMs;
    // Characters an import merges into one packet.
    int32_t iMaxSendBufLen = TIniOpt::DefMaxSendBufLen;

    // The limits of AIniOpt, or the defaults when there is none.
    static TrSessionCfg FromIniOpt(const TIniOpt *AIniOpt);
};

// The fixed texts of the management bar, sent to every ticked device.
enum TManageCmd : uint8_t { mcSave, mcRestart, mcClear, mcMac, mcVersion };

// A save order a write sent, with its device.
struct TrSentSave
{
    TDevice *Dev = nullptr;
    TSaveOrder *Order = nullptr;
};

class TParamSession
{
public:
    // Called once the device's orders are rebuilt, before anything is sent; false ends the read.
    using TOrdersBuiltEvent = std::function<bool(TDevice *ADev)>;
    // Whether a command is to be read now (its row is visible); null selects every command. Asked
    // once per query order before it is sent, so it may also mark the row as waiting.
    using TCmdVisible = std::function<bool(const TQueryOrder &AOrder)>;
    // The end of a sequence: true when it took every step, false when it was stopped (its
    // device freed). Not called when the session is freed first.
    using TSeqEnd = std::function<void(bool AbDone)>;

    // Registers for ASend's replies; ASend and ACatalogue must outlive the session. ACatalogue
    // may be null until the catalogue is open (a read then fails).
    TParamSession(ISend &ASend, TDataModuleSql *ACatalogue, const TrSessionCfg &ACfg);
    ~TParamSession();
    TParamSession(const TParamSession &) = delete;
    TParamSession &operator=(const TParamSession &) = delete;

    // Replies to query and save orders, with their device; the order's status tells success.
    void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) { FOnRcvQuery = std::move(ARcvQuery); }
    void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) { FOnRcvSave = std::move(ARcvSave); }

    // Runs when the session becomes busy and when it is idle again (a front end's controls
    // follow IsBusy); not when the session is freed while busy.
    void RegisterOnBusyChanged(std::function<void()> AChanged) { FOnBusyChanged = std::move(AChanged); }

    // The catalogue a read takes its orders from, once it is open.
    void SetCatalogue(TDataModuleSql *ACatalogue) { FCatalogue = ACatalogue; }

    // A sequence runs (or is inside one of its pauses).
    bool IsBusy() const { return FiRunning > 0 || FSeq; }
    // The device the latest read made current (the serial line's one device); null when none.
    TDevice *CurrentDev() const { return FSend.GetCurrentDev(); }

    // Reads ADev: rebuilds its orders from the catalogue (throws EDatabaseError), calls AOnBuilt,
    // makes it the current device, switches its echo on and sends the query orders AVisible
    // selects in packets, each followed by the pause. True when it ran to its end; false when it
    // was refused, ended by AOnBuilt, or stopped by a newer read or a freed device.
    bool QueryDevParams(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible);
    // Reads the commands AWords of the current device that AVisible selects, each as its own
    // packet without the batch's pause (a category just opened). True when it ran to its end.
    bool QueryCmds(const QStringList &AWords, const TCmdVisible &AVisible);
    // Makes ADev the current device and switches its command echo on, which the reply matching
    // needs. A read does this itself.
    bool EchoOn(TDevice *ADev);
    // Sends AsCmdWord with the comma text AsValues to every ticked device in list order: one save
    // order each, appended to the device's orders and marked as waiting for its reply. Returns the
    // orders sent that still exist; none when refused.
    QVector<TrSentSave> WriteCmd(const QString &AsCmdWord, const QString &AsValues);
    // Sends the text of ACmd unchanged to every ticked device in list order.
    bool ManageDevs(TManageCmd ACmd);
    // Sends a text unchanged to ADev, or to every ticked device in list order when there is none
    // (the console).
    bool SendText(const QString &AsText, TDevice *ADev = nullptr);
    // The search: the transceiver clears its registry and broadcasts the search word; then a wait
    // of AiWaitMs for the replies, over early once AFound (when set) holds. A sequence: true when
    // it started. Poll after each new device.
    bool Search(int AiWaitMs, std::function<bool()> AFound, TSeqEnd AOnEnd);
    // A wait of at most AiDeadlineMs until AUntil holds (replies to orders sent before). A
    // sequence: true when it started.
    bool WaitUntil(std::function<bool()> AUntil, int AiDeadlineMs, TSeqEnd AOnEnd);
    // Something happened that a running sequence's wait may be waiting for (a new device).
    void Poll() { DriveSequence(); }
    // Restores ADev's factory settings (the device card's button; the bar's mcClear differs).
    bool RestoreFactory(TDevice *ADev);
    // Sends the lines of a parameter file unchanged to every ticked device: merged into packets
    // of at most iMaxSendBufLen characters (ImportPackets), the pause of iSendOrdersDelayMs
    // between two packets. A sequence: true when it started.
    bool Import(const QStringList &ALines, TSeqEnd AOnEnd = {});
    // The serial line's configuration state: "+++", a pause of EnterCfgPauseMs, "a" (a sequence:
    // true when it started); and its exit.
    bool EnterCfgState(TSeqEnd AOnEnd = {});
    bool ExitCfgState();

    static QString ManageText(TManageCmd ACmd);
    // Switches a module's command echo on, which the reply matching needs.
    static QString EchoOnText();

    static constexpr int EnterCfgPauseMs = 300;

private:
    class TRunScope;

    // Starts ASeq as the session's sequence unless one runs; AbExclusive keeps even a read from
    // coming between its steps. True when it started.
    bool StartSequence(std::unique_ptr<TSequence> ASeq, bool AbExclusive, TSeqEnd AOnEnd);
    // Sends what the sequence has to send, feeds it the time and arms the timer for its next
    // deadline; ends it when it has ended.
    void DriveSequence();
    void Transmit(const TrSeqSend &ASend);
    // A single text as a sequence of one step.
    bool SendAlone(TSeqTarget ATarget, TDevice *ADev, const QString &AsStr);
    void SendEchoOn(TDevice *ADev);
    void BusyChanged();
    // A save the module acknowledged: its values are what the module now holds.
    static void NoteSaved(TDevice *ADev, const TSaveOrder &AOrder);
    // Unmarks the query orders of the read in progress, so that its batch skips the rest.
    void StopRunningRead();

    ISend &FSend;
    TDataModuleSql *FCatalogue;
    TrSessionCfg FCfg;
    TRcvQueryEvent FOnRcvQuery;
    TRcvSaveEvent FOnRcvSave;
    std::function<void()> FOnBusyChanged;

    // Sequences inside a pause; the configuration-state entry and an import are ones that not
    // even a read may take over.
    int FiRunning = 0;
    bool FbExclusive = false;
    // The sequence that runs, its end and what drives it.
    std::unique_ptr<TSequence> FSeq;
    TSeqEnd FOnSeqEnd;
    QTimer FSeqTimer;
    QElapsedTimer FClock;
    bool FbDriving = false;
    // Counts the reads started; a read that sees another number has been taken over.
    uint64_t FiReadNo = 0;
    // The order list the latest read is sending from, while it does.
    TOrders *FReadOrders = nullptr;
    TLifeToken::TWatch FReadOrdersAlive;
    // Expires when the session is freed.
    TLifeToken FLife;
};
