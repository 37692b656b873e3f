#include "session/uParamSession.h"

#include "model/uCommaText.h"
#include "model/uDmSql.h"
#include "session/uImportBatch.h"
#include "settings/uLanguageRes.h"
#include "session/uParamFile.h"
#include "transport/uTRX.h"

#include <algorithm>

namespace {
const QString FactoryText = QStringLiteral("AT+RELD\r");
const QString EnterCfgText = QStringLiteral("+++");
const QString EnterCfgConfirmText = QStringLiteral("a");
const QString ExitCfgText = QStringLiteral("AT+ENTM\r");
} // namespace

TrSessionCfg TrSessionCfg::FromIniOpt(const TIniOpt *AIniOpt)
{
    TrSessionCfg cfg;
    if (AIniOpt) {
        cfg.iMaxSendOrdersCount = AIniOpt->ATMaxSendOrdersCount();
        cfg.iSendOrdersDelayMs = AIniOpt->ATSendOrdersDelayMs();
        cfg.iMaxSendBufLen = AIniOpt->ATMaxSendBufLen();
    }
    return cfg;
}

namespace {
bool HasWaitingQuery(const TOrders &AOrders)
{
    for (int i = 0; i < AOrders.Count(); ++i)
        if (const auto *query = OrderAs<TQueryOrder>(AOrders.GetItem(i)); query && query->OrderStatus() == osWaitResult)
            return true;
    return false;
}
} // namespace

TrReadTally::TrReadTally(const TOrders &AOrders)
{
    for (int i = 0; i < AOrders.Count(); ++i) {
        const auto *query = OrderAs<TQueryOrder>(AOrders.GetItem(i));
        if (!query || (!query->bExpand() && query->OrderStatus() == osUnExecuted))
            continue;
        ++iSent;
        iAnswered += query->OrderStatus() == osSuccess;
        iFailed += query->OrderStatus() == osFailure;
    }
}

TParamSession::TParamSession(ISend &ASend, TDataModuleSql *ACatalogue, const TrSessionCfg &ACfg)
    : FSend(ASend), FCatalogue(ACatalogue), FCfg(ACfg)
{
    FClock.start();
    FSeqTimer.setSingleShot(true);
    FSeqTimer.setTimerType(Qt::PreciseTimer);
    FSeqTimer.callOnTimeout([this] { DriveSequence(); });
    // A callback may free the session: the registered function is copied before it is called,
    // and the running sequence hears of the reply only while the session lives.
    FSend.RegisterOnRcvQuery([this](TDevice *ADev, TQueryOrder *AOrder) {
        const auto self = FLife.Watch();
        // A reply, failed or not, leaves the values as the parser read them: they are the
        // command's values from now on. Unless a write went after the query: the values entered
        // stay the command's values, not confirmed, so that write and verify reads them back and
        // an export leaves them out until a read confirms them.
        if (AOrder->bOutrun()) {
            AOrder->SetbOutrun(false);
            AOrder->SetOrderStatus(osUnExecuted);
        } else {
            AOrder->Params().SetCurrent(0);
        }
        if (const TRcvQueryEvent callback = FOnRcvQuery)
            callback(ADev, AOrder);
        if (!self.expired())
            DriveSequence();
    });
    FSend.RegisterOnRcvSave([this](TDevice *ADev, TSaveOrder *AOrder) {
        const auto self = FLife.Watch();
        NoteSaved(ADev, *AOrder);
        if (const TRcvSaveEvent callback = FOnRcvSave)
            callback(ADev, AOrder);
        if (!self.expired())
            DriveSequence();
    });
}

TParamSession::~TParamSession()
{
    FSend.RegisterOnRcvQuery(nullptr);
    FSend.RegisterOnRcvSave(nullptr);
}

QString TParamSession::ManageText(TManageCmd ACmd)
{
    switch (ACmd) {
    case mcSave:
        return QStringLiteral("AT+S\r");
    case mcRestart:
        return QStringLiteral("AT+Z\r");
    case mcClear:
        return QStringLiteral("AT+CLEAR\r");
    case mcMac:
        return QStringLiteral("AT+MAC\r");
    case mcVersion:
        return QStringLiteral("AT+VER\r");
    }
    return QString();
}

QString TParamSession::EchoOnText()
{
    return QStringLiteral("AT+E=ON\r");
}

void TParamSession::BusyChanged()
{
    if (const auto callback = FOnBusyChanged)
        callback();
}

void TParamSession::NoteSaved(TDevice *ADev, const TSaveOrder &AOrder)
{
    if (!ADev || AOrder.OrderStatus() != osSuccess)
        return;
    TQueryOrder *query = ADev->Orders().FindQueryCmd(AOrder.sCmdWord());
    // The values as sent: "AT+" word "=" values CR.
    QString word;
    QString values;
    if (query && SaveLineParts(AOrder.sToSendText(), word, values))
        SetCmdValues(*query, 0, values);
}

void SetCmdValues(TQueryOrder &AQuery, int AiIndex, const QString &AsValues)
{
    // The values as the grid joined them.
    const QStringList values = SplitCommaText(AsValues);
    for (int i = 0; i < std::min(int(values.size()), AQuery.Params().Count()); ++i)
        AQuery.Params().GetItem(i)->SetParamValue(AiIndex, values.at(i));
}

QVector<TQueryOrder *> NoteImported(TDevice *ADev, const QStringList &ALines)
{
    QVector<TQueryOrder *> marked;
    for (const QString &line : ALines) {
        QString word;
        QString values;
        if (!ADev || !SaveLineParts(line, word, values))
            continue;
        TQueryOrder *query = ADev->Orders().FindQueryCmd(word);
        if (!query)
            query = ADev->Orders().FindQueryCmd(word.toUpper());
        if (!query)
            continue;
        SetCmdValues(*query, 1, values);
        query->Params().SetCurrent(1);
        query->SetOrderStatus(osUnExecuted);
        if (!marked.contains(query))
            marked << query;
    }
    return marked;
}

QVector<TQueryOrder *> NoteFactoryReset(TDevice *ADev)
{
    QVector<TQueryOrder *> marked;
    TOrders &orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i) {
        auto *query = OrderAs<TQueryOrder>(orders.GetItem(i));
        if (query && query->OrderStatus() != osUnExecuted) {
            query->SetOrderStatus(osUnExecuted);
            marked << query;
        }
    }
    return marked;
}

bool TParamSession::QueryDevParams(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible,
                                   TSeqEnd AOnEnd)
{
    const bool exclusive = std::any_of(FRuns.cbegin(), FRuns.cend(), [](const auto &ARun) { return ARun->bExclusive; });
    if (!ADev || exclusive)
        return false;
    if (!FCatalogue)
        throw EDatabaseError("The command catalogue is not open");
    // The commands waiting for their read belong to the orders this read rebuilds; what runs
    // stops before any order it may still mark is rebuilt. Its end may start something of its
    // own: then that runs, and the read is refused.
    FWaitingWords.clear();
    const auto self = FLife.Watch();
    const auto device = ADev->LifeWatch();
    StopSequence();
    if (self.expired() || device.expired() || IsBusy())
        return false;
    if (!BuildReadOrders(ADev, AOnBuilt, AVisible) || self.expired() || device.expired() || IsBusy())
        return false;
    FSend.SetCurrentDev(ADev);
    return StartSequence(ReadSequence(ADev), false, std::move(AOnEnd));
}

bool TParamSession::BuildReadOrders(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible)
{
    if (!ADev || IsHeld(ADev))
        return false;
    if (!FCatalogue)
        throw EDatabaseError("The command catalogue is not open");
    TOrders &orders = ADev->Orders();
    FCatalogue->DefQueryOrders(orders);
    if (AOnBuilt && !AOnBuilt(ADev))
        return false;
    for (int i = 0; i < orders.Count(); ++i)
        if (auto *query = OrderAs<TQueryOrder>(orders.GetItem(i)))
            query->SetbExpand(!AVisible || AVisible(*query));
    return true;
}

std::unique_ptr<TSequence> TParamSession::ReadSequence(TDevice *ADev) const
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(stDevice, ADev, EchoOnText()));
    const auto ordersAlive = ADev->Orders().LifeWatch();
    for (const TrOrderPacket &packet : OrderPackets(ADev->Orders(), uint16_t(FCfg.iMaxSendOrdersCount & 0xFFFF))) {
        seq->Add(TrSeqStep::Send(stDevice, ADev, packet.sText, FCfg.iSendOrdersDelayMs,
                                 [ordersAlive, sent = packet.Orders] {
                                     if (ordersAlive.expired())
                                         return false;
                                     for (TOrder *order : sent)
                                         if (auto *query = OrderAs<TQueryOrder>(order))
                                             query->MarkWaiting();
                                     return true;
                                 }));
    }
    // The read lasts until its replies are in (or their wait is over): until then the values shown
    // may still change, and nothing else may go to the module between its replies.
    seq->Add(TrSeqStep::Wait([ordersAlive, dev = ADev] { return ordersAlive.expired() || !HasWaitingQuery(dev->Orders()); },
                             FCfg.iReplyWaitMs));
    return seq;
}

bool TParamSession::QueryCmds(const QStringList &AWords, const TCmdVisible &AVisible, TSeqEnd AOnEnd)
{
    TDevice *dev = FSend.GetCurrentDev();
    if (!dev || IsBusy())
        return false;
    auto seq = std::make_unique<TSequence>();
    const auto ordersAlive = dev->Orders().LifeWatch();
    for (const QString &word : AWords) {
        TQueryOrder *order = dev->Orders().FindQueryCmd(word);
        if (!order || (AVisible && !AVisible(*order)))
            continue;
        seq->Add(TrSeqStep::Send(stDevice, dev, order->sToSendText(), 0, [ordersAlive, order] {
            if (ordersAlive.expired())
                return false;
            order->MarkWaiting();
            return true;
        }));
    }
    return StartSequence(std::move(seq), false, std::move(AOnEnd));
}

bool TParamSession::QueryCmdsWhenIdle(const QStringList &AWords, const TCmdVisible &AVisible)
{
    TDevice *dev = FSend.GetCurrentDev();
    if (!dev)
        return false;
    if (!IsBusy())
        return QueryCmds(AWords, AVisible);
    if (FWaitingWords.isEmpty() || FWaitingDev != dev || FWaitingOrders.expired()) {
        FWaitingWords.clear();
        FWaitingDev = dev;
        FWaitingOrders = dev->Orders().LifeWatch();
    }
    for (const QString &word : AWords)
        if (!FWaitingWords.contains(word))
            FWaitingWords << word;
    FWaitingVisible = AVisible;
    return true;
}

void TParamSession::QueryWaitingCmds()
{
    if (FWaitingWords.isEmpty() || IsBusy())
        return;
    const QStringList words = std::exchange(FWaitingWords, {});
    if (!FWaitingOrders.expired() && FSend.GetCurrentDev() == FWaitingDev)
        QueryCmds(words, FWaitingVisible);
}

bool TParamSession::EchoOn(TDevice *ADev, TSeqEnd AOnEnd)
{
    if (!ADev || IsBusy())
        return false;
    FSend.SetCurrentDev(ADev);
    return SendAlone(stDevice, ADev, EchoOnText(), std::move(AOnEnd));
}

TSaveOrder *TParamSession::SaveOrderFor(TOrders &AOrders, const QString &AsCmdWord, const QString &AsValues)
{
    // The reply parser gives a reply to the first order whose text was echoed: a save of a text
    // an earlier save of the device already has is that order again, so that the reply is its own
    // and nothing is left waiting for a reply that went to another order.
    const QString text = TSaveOrder::EncodeToSend(AsCmdWord, AsValues);
    for (int i = 0; i < AOrders.Count(); ++i)
        if (auto *save = OrderAs<TSaveOrder>(AOrders.GetItem(i)); save && save->sToSendText() == text)
            return save;
    return AOrders.AddSave(AsCmdWord, AsValues);
}

QStringList TParamSession::SharedAddressRefusals(const QVector<TDevice *> &ADevs) const
{
    const TDevices &devs = FSend.GetDevices();
    QStringList refusals;
    for (const TDevice *dev : ADevs) {
        const QString sender = QStringLiteral("%1:%2").arg(dev->BindPeerIP()).arg(dev->BindPeerPort());
        if (const QStringList others = devs.MacsSharingAddress(dev); !others.isEmpty())
            refusals << GetResStr(resRefuseSharedAddress).arg(dev->DsMac(), sender, others.join(QLatin1String(", ")));
        else if (const QStringList senders = devs.OtherSenders(dev); !senders.isEmpty())
            refusals << GetResStr(resRefuseOtherSender).arg(dev->DsMac(), sender, senders.join(QLatin1String(", ")));
        else if (const QString foreign = TDevices::ForeignSender(dev); !foreign.isEmpty())
            refusals << GetResStr(resRefuseForeignSender).arg(dev->DsMac(), dev->DsIp(), foreign);
    }
    return refusals;
}

QString TParamSession::SharedAddressRefusal(const QVector<TDevice *> &ADevs) const
{
    return SharedAddressRefusals(ADevs).join(QLatin1Char('\n'));
}

bool TParamSession::MayWriteTo(const QVector<TDevice *> &ADevs)
{
    const QStringList refusals = SharedAddressRefusals(ADevs);
    const auto callback = FOnRefused;
    // Every module refused is named, one line each.
    if (callback)
        for (const QString &why : refusals)
            callback(why);
    return refusals.isEmpty();
}

bool TParamSession::MayWriteTicked()
{
    return MayWriteTo(TickedDevs());
}

QVector<TDevice *> TParamSession::TickedDevs() const
{
    QVector<TDevice *> ticked;
    const TDevices &devs = FSend.GetDevices();
    for (int i = 0; i < devs.Count(); ++i)
        if (devs.GetItem(i)->DbChecked())
            ticked << devs.GetItem(i);
    return ticked;
}

QVector<TrSentSave> TParamSession::AddSaveOrders(const QString &AsCmdWord, const QString &AsValues,
                                                 std::vector<TrSeqStep> &ASteps)
{
    QVector<TrSentSave> sent;
    const QVector<TDevice *> devs = TickedDevs();
    if (!MayWriteTo(devs))
        return sent;
    for (TDevice *dev : devs)
        sent.append({dev, AddSaveOrder(dev, AsCmdWord, AsValues, ASteps)});
    return sent;
}

TSaveOrder *TParamSession::AddSaveOrder(TDevice *ADev, const QString &AsCmdWord, const QString &AsValues,
                                        std::vector<TrSeqStep> &ASteps)
{
    // A reply still due to a query of the command is the module's value from before this write.
    if (TQueryOrder *query = ADev->Orders().FindQueryCmd(AsCmdWord); query && query->OrderStatus() == osWaitResult)
        query->SetbOutrun(true);
    TSaveOrder *order = SaveOrderFor(ADev->Orders(), AsCmdWord, AsValues);
    // Waiting from now on: the reply can come in the pause right after the text.
    order->SetsNewRcv(QString());
    order->SetOrderStatus(osWaitResult);
    ASteps.push_back(TrSeqStep::Send(stDevice, ADev, order->sToSendText()));
    return order;
}

QVector<TrSentSave> TParamSession::WriteCmd(const QString &AsCmdWord, const QString &AsValues, TSeqEnd AOnEnd)
{
    if (IsBusy())
        return {};
    std::vector<TrSeqStep> steps;
    const QVector<TrSentSave> sent = AddSaveOrders(AsCmdWord, AsValues, steps);
    auto seq = std::make_unique<TSequence>();
    for (TrSeqStep &step : steps)
        seq->Add(std::move(step));
    QVector<TLifeToken::TWatch> alive;
    for (const TrSentSave &save : sent)
        alive << save.Dev->Orders().LifeWatch();
    if (!StartSequence(std::move(seq), false, std::move(AOnEnd)))
        return {};
    // On the network the sequence has already ended, and its callbacks may have freed orders.
    QVector<TrSentSave> kept;
    for (qsizetype i = 0; i < sent.size(); ++i)
        if (!alive.at(i).expired())
            kept << sent.at(i);
    return kept;
}

bool TParamSession::Run(std::unique_ptr<TSequence> ASeq, TSeqEnd AOnEnd)
{
    return StartSequence(std::move(ASeq), false, std::move(AOnEnd));
}

bool TParamSession::RunOn(TDevice *ADev, std::unique_ptr<TSequence> ASeq, TSeqEnd AOnEnd)
{
    return ADev && StartSequence(std::move(ASeq), false, std::move(AOnEnd), ADev);
}

bool TParamSession::IsHeld(const TDevice *ADev) const
{
    return std::any_of(FRuns.cbegin(), FRuns.cend(), [ADev](const auto &ARun) { return !ARun->Dev || ARun->Dev == ADev; });
}

bool TParamSession::StartSequence(std::unique_ptr<TSequence> ASeq, bool AbExclusive, TSeqEnd AOnEnd, TDevice *ADev)
{
    // A sequence of the whole session runs alone; one of a module beside those of other modules.
    if (ADev ? IsHeld(ADev) : IsBusy())
        return false;
    const bool wasIdle = !IsBusy();
    auto run = std::make_unique<TRun>();
    run->Seq = std::move(ASeq);
    run->Dev = ADev;
    run->bExclusive = AbExclusive;
    run->OnEnd = std::move(AOnEnd);
    TSequence *seq = run->Seq.get();
    FRuns.push_back(std::move(run));
    const auto self = FLife.Watch();
    if (wasIdle)
        BusyChanged();
    if (self.expired())
        return true;
    seq->Start(FClock.elapsed());
    DriveSequence();
    return true;
}

void TParamSession::StopSequence()
{
    if (FRuns.empty())
        return;
    FSeqTimer.stop();
    for (const auto &run : FRuns)
        run->Seq->Stop();
    const auto self = FLife.Watch();
    // Each end may start something of its own, which the next stop must leave alone.
    std::vector<const TRun *> stopped;
    for (const auto &run : FRuns)
        stopped.push_back(run.get());
    for (const TRun *run : stopped) {
        if (std::unique_ptr<TRun> taken = TakeRun(run)) {
            EndSequence(std::move(taken));
            if (self.expired())
                return;
        }
    }
}

std::unique_ptr<TParamSession::TRun> TParamSession::TakeRun(const TRun *ARun)
{
    const auto at = std::find_if(FRuns.begin(), FRuns.end(), [ARun](const auto &ARunAt) { return ARunAt.get() == ARun; });
    if (at == FRuns.end())
        return nullptr;
    std::unique_ptr<TRun> taken = std::move(*at);
    FRuns.erase(at);
    return taken;
}

void TParamSession::EndSequence(std::unique_ptr<TRun> ARun)
{
    const bool done = ARun->Seq->State() == ssDone;
    const TSeqEnd end = std::move(ARun->OnEnd);
    ARun.reset();
    const auto self = FLife.Watch();
    if (FRuns.empty())
        BusyChanged();
    if (end && !self.expired())
        end(done);
    if (!self.expired())
        QueryWaitingCmds();
}

void TParamSession::DropRun(const TRun *ARun)
{
    if (TakeRun(ARun) && FRuns.empty())
        BusyChanged();
}

bool TParamSession::DriveRun(TRun &ARun)
{
    TSequence &seq = *ARun.Seq;
    bool gave = false;
    const auto self = FLife.Watch();
    // What the sequence gave goes out before it is fed the time: a wait that follows a text looks
    // at its condition only after the text was sent.
    std::vector<TrSeqSend> out = seq.TakeOutput();
    for (;;) {
        for (const TrSeqSend &send : out) {
            try {
                Transmit(send);
            } catch (...) {
                // A transport that raises ends the sequence, untold; the error goes on to the caller.
                if (!self.expired()) {
                    FbDriving = false;
                    DropRun(&ARun);
                }
                throw;
            }
        }
        if (!out.empty()) {
            gave = true;
            seq.OutputSent(FClock.elapsed(), FSend.TakeWritePauseMs());
        }
        const qint64 now = FClock.elapsed();
        // A wait that a reply ends gives out the next text; that text goes, and its pause is
        // owed, before the timer may take the step after it (whose pause may be none).
        seq.Poll(now);
        out = seq.TakeOutput();
        if (out.empty()) {
            seq.HandleTimer(now);
            out = seq.TakeOutput();
        }
        if (out.empty())
            return gave;
    }
}

void TParamSession::DriveSequence()
{
    // A user callback that runs inside (busy changes, an end) may start the next sequence; one
    // that comes back here while the loop runs leaves the work to it.
    if (FbDriving || FRuns.empty())
        return;
    FbDriving = true;
    const auto self = FLife.Watch();
    // A text one sequence sends may bring a reply that ends another's wait at once (a synchronous
    // transport): the round goes again until none gave anything out.
    for (bool gave = true; gave;) {
        gave = false;
        for (size_t i = 0; i < FRuns.size(); ++i)
            if (FRuns[i]->Seq->IsRunning())
                gave = DriveRun(*FRuns[i]) || gave;
    }
    FbDriving = false;
    // The ended ones go in the order they started; an end may start (and drive) another.
    for (;;) {
        const auto ended = std::find_if(FRuns.begin(), FRuns.end(), [](const auto &ARun) { return !ARun->Seq->IsRunning(); });
        if (ended == FRuns.end())
            break;
        std::unique_ptr<TRun> run = std::move(*ended);
        FRuns.erase(ended);
        EndSequence(std::move(run));
        if (self.expired())
            return;
    }
    qint64 next = -1;
    for (const auto &run : FRuns)
        if (run->Seq->IsRunning() && (next < 0 || run->Seq->Deadline() < next))
            next = run->Seq->Deadline();
    if (next >= 0)
        FSeqTimer.start(int(std::max<qint64>(0, next - FClock.elapsed())));
}

void TParamSession::Transmit(const TrSeqSend &ASend)
{
    switch (ASend.Target) {
    case stDevice:
        FSend.SendStrToDev(ASend.Dev, ASend.sText);
        break;
    case stTicked:
        FSend.SendStrToDevs(ASend.sText);
        break;
    case stLine:
        FSend.SendStrToDev(nullptr, ASend.sText);
        break;
    case stSearch:
        FSend.Search();
        break;
    }
}

bool TParamSession::SendAlone(TSeqTarget ATarget, TDevice *ADev, const QString &AsStr, TSeqEnd AOnEnd)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(ATarget, ADev, AsStr));
    return StartSequence(std::move(seq), false, std::move(AOnEnd));
}

bool TParamSession::ManageDevs(TManageCmd ACmd, TSeqEnd AOnEnd)
{
    // Saving, restarting and clearing change a module; the version and the MAC are only asked.
    const bool writes = ACmd == mcSave || ACmd == mcRestart || ACmd == mcClear;
    if (writes && !IsBusy() && !MayWriteTicked())
        return false;
    return SendAlone(stTicked, nullptr, ManageText(ACmd), std::move(AOnEnd));
}

bool TParamSession::SendText(const QString &AsText, TDevice *ADev, TSeqEnd AOnEnd)
{
    return SendAlone(ADev ? stDevice : stTicked, ADev, AsText, std::move(AOnEnd));
}

bool TParamSession::Search(int AiWaitMs, std::function<bool()> AFound, TSeqEnd AOnEnd)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(stSearch, nullptr, QString()));
    seq->Add(TrSeqStep::Wait(AFound ? std::move(AFound) : [] { return false; }, AiWaitMs));
    // A read of a device that just answered may start during the wait.
    return StartSequence(std::move(seq), false, std::move(AOnEnd));
}

bool TParamSession::WaitUntil(std::function<bool()> AUntil, int AiDeadlineMs, TSeqEnd AOnEnd)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Wait(std::move(AUntil), AiDeadlineMs));
    return StartSequence(std::move(seq), false, std::move(AOnEnd));
}

bool TParamSession::RestoreFactory(TDevice *ADev)
{
    return ADev && !IsBusy() && MayWriteTo({ADev}) && SendAlone(stDevice, ADev, FactoryText);
}

bool TParamSession::EnterCfgState(TSeqEnd AOnEnd)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(stLine, nullptr, EnterCfgText, EnterCfgPauseMs));
    seq->Add(TrSeqStep::Send(stLine, nullptr, EnterCfgConfirmText));
    return StartSequence(std::move(seq), true, std::move(AOnEnd));
}

int TParamSession::ImportPauseMs(qsizetype AiPacket, qsizetype AiPackets) const
{
    // The pause comes between two packets, none after the last.
    return AiPacket + 1 < AiPackets ? FCfg.iSendOrdersDelayMs : 0;
}

std::vector<TrSeqStep> TParamSession::ImportSteps(TDevice *ADev, const QStringList &ALines) const
{
    const QStringList packets = ImportPackets(ALines, FCfg.iMaxSendBufLen);
    std::vector<TrSeqStep> steps;
    for (qsizetype i = 0; i < packets.size(); ++i)
        steps.push_back(TrSeqStep::Send(stDevice, ADev, packets.at(i), ImportPauseMs(i, packets.size())));
    return steps;
}

bool TParamSession::Import(const QStringList &ALines, TSeqEnd AOnEnd)
{
    const QVector<TDevice *> devs = TickedDevs();
    if (IsBusy() || !MayWriteTo(devs))
        return false;
    const QStringList packets = ImportPackets(ALines, FCfg.iMaxSendBufLen);
    auto seq = std::make_unique<TSequence>();
    for (qsizetype i = 0; i < packets.size(); ++i) {
        const int pauseMs = ImportPauseMs(i, packets.size());
        // With no device ticked nothing goes, and the pauses still run.
        if (devs.isEmpty())
            seq->Add(TrSeqStep::Send(stTicked, nullptr, packets.at(i), pauseMs));
        for (qsizetype d = 0; d < devs.size(); ++d)
            seq->Add(TrSeqStep::Send(stDevice, devs.at(d), packets.at(i), d + 1 < devs.size() ? 0 : pauseMs));
    }
    return StartSequence(std::move(seq), true, std::move(AOnEnd));
}

bool TParamSession::ExitCfgState()
{
    return SendAlone(stLine, nullptr, ExitCfgText);
}
