#pragma once
// The exchange of parameters with modules, without any widget: reading a device (its orders
// rebuilt from the catalogue, the echo switched on, the visible commands sent in packets), reading
// further commands, writing a command's values to the ticked devices, the management texts and
// the serial line's configuration state. The window and orvctl both drive it; what they show of
// the results is their own.
//
// Sequences. Everything the session sends runs as a sequence (TSequence): a queue of texts, pauses
// and waits driven by a timer and by the replies on the session's event loop. Each call builds one,
// starts it and returns; its end is told to the optional TSeqEnd. Nothing blocks and no event loop
// nests, so the user can act during a pause, and the busy rule below decides what that may start.
// The pause after a text is the transport's own (the serial line's after each write) followed by
// the sequence's (a read's SendOrdersDelayMs after each packet, the configuration state's pause).
//
// Busy rule. The session knows every sequence that runs; while one does the session is busy
// (IsBusy) and the front end disables what would start another one. A sequence of the whole
// session (the ticked devices, the line, the search, a wait) runs alone. Sequences that each
// touch one module alone (RunOn) run side by side, one per module, each with its own pacing: no
// module waits for another's pause. A sequence started while one runs that it may not run beside
// is refused (it returns false, sends nothing), with one exception: reading a device takes over,
// every running sequence stops where it is (its end hears false) before the read rebuilds any
// order. Nothing at all starts during the configuration-state entry, so no byte can come between
// "+++" and "a", nor during an import, whose lines must reach the modules whole and in their
// order.
//
// What may change during a pause: a search may free the devices and clear the registry, a read may
// rebuild a device's orders, the owner may free the session. A step for a freed device stops its
// sequence; texts are built when the sequence is, and orders are marked as waiting only as their
// text goes, through a watch on their list; a freed session sends nothing more and tells no end.
// The transceiver (the ISend) and the catalogue are not watched: they must outlive the session.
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
    // How long a read waits for the replies to its last packet.
    int32_t iReplyWaitMs = DefReplyWaitMs;

    static constexpr int32_t DefReplyWaitMs = 3000;

    // The limits of AIniOpt, or the defaults when there is none.
    static TrSessionCfg FromIniOpt(const TIniOpt *AIniOpt);
};

// The fixed texts of the management bar, sent to every ticked device.
enum TManageCmd : uint8_t { mcSave, mcRestart, mcClear, mcMac, mcVersion };

// The tally of a read, as its status line shows it: the query orders it sent (or is about to) and
// their replies.
struct TrReadTally
{
    int iSent = 0;
    int iAnswered = 0;
    int iFailed = 0;

    explicit TrReadTally(const TOrders &AOrders);
    int iReplied() const { return iAnswered + iFailed; }
    // Sent and not answered (yet).
    int iSilent() const { return iSent - iReplied(); }
};

// A save order a write sent, with its device.
struct TrSentSave
{
    TDevice *Dev = nullptr;
    TSaveOrder *Order = nullptr;
};

// Sets value AiIndex (as in TOdrParam::SetParamValue) of AQuery's parameters from comma text;
// parameters beyond the values keep theirs.
void SetCmdValues(TQueryOrder &AQuery, int AiIndex, const QString &AsValues);

// What an import sent ADev, as far as its orders know the commands: each save line's values
// become the command's entered values, not confirmed by the module (its query order not read).
// Other lines are left alone. Returns the query orders of the commands marked, once each.
QVector<TQueryOrder *> NoteImported(TDevice *ADev, const QStringList &ALines);

// What a factory reset did to ADev, as far as its orders know: every value read or written is
// gone, so no query order counts as answered (an export leaves them out until a read). Returns the
// query orders that did.
QVector<TQueryOrder *> NoteFactoryReset(TDevice *ADev);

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

    // Hears why a write was refused before anything was sent (a module whose address is not its
    // own alone); the front end shows it.
    void RegisterOnRefused(std::function<void(const QString &AsWhy)> ARefused) { FOnRefused = std::move(ARefused); }

    // Runs when the session becomes busy and when it is idle again (a front end's controls
    // follow IsBusy); not when the session is freed while busy.
    void RegisterOnBusyChanged(std::function<void()> AChanged) { FOnBusyChanged = std::move(AChanged); }

    // The catalogue a read takes its orders from, once it is open.
    void SetCatalogue(TDataModuleSql *ACatalogue) { FCatalogue = ACatalogue; }
    TDataModuleSql *Catalogue() const { return FCatalogue; }

    // A sequence runs (or is inside one of its pauses).
    bool IsBusy() const { return !FRuns.empty(); }
    // A sequence runs that holds ADev: one of ADev's own (RunOn), or one of the whole session.
    bool IsHeld(const TDevice *ADev) const;
    // The transceiver can send: its port is open.
    bool bLinkOpen() const { return FSend.GetIsActive(); }
    // The devices ticked now, in list order.
    QVector<TDevice *> TickedDevs() const;
    // The device the latest read made current (the serial line's one device); null when none.
    TDevice *CurrentDev() const { return FSend.GetCurrentDev(); }

    // Reads ADev, taking over from whatever runs unless that may not be interrupted: rebuilds its
    // orders from the catalogue (throws EDatabaseError), calls AOnBuilt, makes it the current
    // device, then the sequence: its echo on, the query orders AVisible selects in packets, each
    // followed by the pause, and a wait of at most iReplyWaitMs for their replies. True when the sequence started; false when it was refused or
    // AOnBuilt ended it. AOnEnd hears false when a newer read or a freed device stopped it.
    bool QueryDevParams(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible,
                        TSeqEnd AOnEnd = {});
    // Rebuilds ADev's orders from the catalogue for a read (throws EDatabaseError), calls AOnBuilt
    // and marks the query orders AVisible selects to be read; false when AOnBuilt said no. For a
    // read of the caller's (ReadSequence and RunOn); refused (false) while ADev is held.
    bool BuildReadOrders(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible);
    // The steps of a read of ADev as its orders stand: its echo on, then the query orders marked
    // to be read (bExpand), in packets with the pause after each, then the wait for their replies.
    // For Run.
    std::unique_ptr<TSequence> ReadSequence(TDevice *ADev) const;
    // Reads the commands AWords of the current device that AVisible selects, each as its own
    // packet without the batch's pause (a category just opened). True when it started.
    bool QueryCmds(const QStringList &AWords, const TCmdVisible &AVisible, TSeqEnd AOnEnd = {});
    // The same, and while another sequence runs the commands wait for its end (a category opened
    // during a read or in the pause after a write): AVisible is asked then, and they are read
    // unless a newer read has rebuilt the orders or the device is gone. True when they were sent
    // or wait.
    bool QueryCmdsWhenIdle(const QStringList &AWords, const TCmdVisible &AVisible);
    // Makes ADev the current device and switches its command echo on, which the reply matching
    // needs. A read does this itself. True when it started.
    bool EchoOn(TDevice *ADev, TSeqEnd AOnEnd = {});
    // Sends AsCmdWord with the comma text AsValues to every ticked device in list order: one save
    // order each, appended to the device's orders (or its earlier save of the same text, which the
    // module's echo names) and marked as waiting for its reply. Returns the orders, whose texts
    // are on their way; none when refused (busy, or as MayWriteTicked says).
    QVector<TrSentSave> WriteCmd(const QString &AsCmdWord, const QString &AsValues, TSeqEnd AOnEnd = {});
    // The save orders of a write, one per ticked device, as WriteCmd makes them, and the steps
    // that send them; for a sequence of the caller's that writes (a write with its read-back).
    // None, and no steps, when MayWriteTicked refuses.
    QVector<TrSentSave> AddSaveOrders(const QString &AsCmdWord, const QString &AsValues,
                                      std::vector<TrSeqStep> &ASteps);
    // The save order of a write of AsCmdWord with AsValues to ADev alone, as AddSaveOrders makes
    // it for each ticked device, and the step that sends it; for a sequence of the caller's (RunOn).
    static TSaveOrder *AddSaveOrder(TDevice *ADev, const QString &AsCmdWord, const QString &AsValues,
                                    std::vector<TrSeqStep> &ASteps);
    // Runs a sequence of the caller's, under the busy rule. True when it started.
    bool Run(std::unique_ptr<TSequence> ASeq, TSeqEnd AOnEnd);
    // The steps that send the lines of a parameter file to ADev alone, as Import sends them to
    // each ticked device: packets of at most iMaxSendBufLen characters, the pause of
    // iSendOrdersDelayMs between two. For a sequence of the caller's (RunOn).
    std::vector<TrSeqStep> ImportSteps(TDevice *ADev, const QStringList &ALines) const;
    // Ends every sequence that runs where it is (an interrupted run); their ends hear false.
    void StopAll() { StopSequence(); }
    // Runs a sequence of the caller's whose every step is for ADev alone, beside the sequences of
    // other modules; refused while ADev is held (IsHeld). True when it started.
    bool RunOn(TDevice *ADev, std::unique_ptr<TSequence> ASeq, TSeqEnd AOnEnd);
    // Writes go only to modules whose address is their own alone: modules that share one cannot be
    // told apart, so a text for one reaches either. The refusals of a write to ADevs, one for
    // each such module, naming its MAC, the address and the other MACs; none when none shares.
    QStringList SharedAddressRefusals(const QVector<TDevice *> &ADevs) const;
    // The same as one text, a line each; empty when none shares.
    QString SharedAddressRefusal(const QVector<TDevice *> &ADevs) const;
    // Tells each refusal (RegisterOnRefused) when ADevs (or the ticked devices) hold modules that
    // share their address; true when none does and the write (or upgrade) may go.
    bool MayWriteTo(const QVector<TDevice *> &ADevs);
    bool MayWriteTicked();
    // Sends the text of ACmd unchanged to every ticked device in list order; a save, restart or
    // clear is refused as MayWriteTicked says.
    bool ManageDevs(TManageCmd ACmd, TSeqEnd AOnEnd = {});
    // Sends a text unchanged to ADev, or to every ticked device in list order when there is none
    // (the console).
    bool SendText(const QString &AsText, TDevice *ADev = nullptr, TSeqEnd AOnEnd = {});
    // The search: the transceiver clears its registry and broadcasts the search word; then a wait
    // of AiWaitMs for the replies, over early once AFound (when set) holds. A sequence: true when
    // it started. Poll after each new device.
    bool Search(int AiWaitMs, std::function<bool()> AFound, TSeqEnd AOnEnd);
    // A wait of at most AiDeadlineMs until AUntil holds (replies to orders sent before). A
    // sequence: true when it started.
    bool WaitUntil(std::function<bool()> AUntil, int AiDeadlineMs, TSeqEnd AOnEnd);
    // Something happened that a running sequence's wait may be waiting for (a new device).
    void Poll() { DriveSequence(); }
    // Restores ADev's factory settings (the device card's button; the bar's mcClear differs);
    // refused while an exchange runs and for a device whose address is not its own alone.
    bool RestoreFactory(TDevice *ADev);
    // Sends the lines of a parameter file unchanged to every device ticked when it starts (ticks
    // changed meanwhile do not redirect the rest): merged into packets of at most iMaxSendBufLen
    // characters (ImportPackets), the pause of iSendOrdersDelayMs between two packets. A
    // sequence: true when it started; refused as MayWriteTo says.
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
    // A sequence that runs: the module it holds (null: the whole session), whether even a read
    // must wait for it (the configuration-state entry, an import), and its end.
    struct TRun
    {
        std::unique_ptr<TSequence> Seq;
        TDevice *Dev = nullptr;
        bool bExclusive = false;
        TSeqEnd OnEnd;
    };
    // Starts ASeq for ADev (null: the whole session) unless what runs holds it; AbExclusive keeps
    // even a read from coming between its steps. True when it started.
    bool StartSequence(std::unique_ptr<TSequence> ASeq, bool AbExclusive, TSeqEnd AOnEnd, TDevice *ADev = nullptr);
    // Ends every running sequence where it is; their ends hear false, in the order they started.
    void StopSequence();
    // A sequence has ended: it is taken out, the session is idle again when it was the last, and
    // its end is told.
    void EndSequence(std::unique_ptr<TRun> ARun);
    // Sends what the sequences have to send, feeds them the time and arms the timer for the next
    // deadline; ends those that have ended.
    void DriveSequence();
    // One sequence's turn of DriveSequence: true when it gave out something (a reply to it may
    // end another's wait).
    bool DriveRun(TRun &ARun);
    // Takes ARun out of the running ones; null when it is no longer there.
    std::unique_ptr<TRun> TakeRun(const TRun *ARun);
    // Takes ARun out untold (its transport raised).
    void DropRun(const TRun *ARun);
    void Transmit(const TrSeqSend &ASend);
    // The pause after packet AiPacket of an import of AiPackets packets.
    int ImportPauseMs(qsizetype AiPacket, qsizetype AiPackets) const;
    // A single text as a sequence of one step.
    bool SendAlone(TSeqTarget ATarget, TDevice *ADev, const QString &AsStr, TSeqEnd AOnEnd = {});
    void BusyChanged();
    // The save order of a write of AsCmdWord with AsValues: the device's earlier save of the same
    // text, if it has one, else a new one.
    static TSaveOrder *SaveOrderFor(TOrders &AOrders, const QString &AsCmdWord, const QString &AsValues);
    // Starts the commands that wait for the session to be idle, if they still may be read.
    void QueryWaitingCmds();
    // A save the module acknowledged: its values are what the module now holds.
    static void NoteSaved(TDevice *ADev, const TSaveOrder &AOrder);

    ISend &FSend;
    TDataModuleSql *FCatalogue;
    TrSessionCfg FCfg;
    TRcvQueryEvent FOnRcvQuery;
    TRcvSaveEvent FOnRcvSave;
    std::function<void()> FOnBusyChanged;
    std::function<void(const QString &AsWhy)> FOnRefused;

    // The sequences that run, in the order they started, and what drives them.
    std::vector<std::unique_ptr<TRun>> FRuns;
    QTimer FSeqTimer;
    QElapsedTimer FClock;
    bool FbDriving = false;
    // Commands of FWaitingDev to read once the running sequence has ended (QueryCmdsWhenIdle).
    QStringList FWaitingWords;
    TCmdVisible FWaitingVisible;
    TDevice *FWaitingDev = nullptr;
    TLifeToken::TWatch FWaitingOrders;
    // Expires when the session is freed.
    TLifeToken FLife;
};
