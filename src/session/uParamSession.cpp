#include "session/uParamSession.h"

#include "model/uCommaText.h"
#include "model/uDmSql.h"
#include "session/uImportBatch.h"

#include <QScopeGuard>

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

// Counts a sequence as running for as long as the scope lasts, and tells whether the session
// was freed during one of its pauses (then nothing of it may be touched, the count included).
class TParamSession::TRunScope
{
public:
    explicit TRunScope(TParamSession &ASession) : FSession(ASession), FSelf(ASession.FLife.Watch())
    {
        if (++FSession.FiRunning == 1)
            FSession.BusyChanged();
    }
    ~TRunScope()
    {
        if (!Gone() && --FSession.FiRunning == 0)
            FSession.BusyChanged();
    }
    TRunScope(const TRunScope &) = delete;
    TRunScope &operator=(const TRunScope &) = delete;

    bool Gone() const { return FSelf.expired(); }

private:
    TParamSession &FSession;
    TLifeToken::TWatch FSelf;
};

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
        // command's values from now on.
        AOrder->Params().SetCurrent(0);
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
    // A batch of this session that is pausing inside the transceiver sends no more.
    StopRunningRead();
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
    QString text = AOrder.sToSendText();
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (!query || eq < 0)
        return;
    // The values as the grid joined them.
    const QStringList values = SplitCommaText(text.mid(eq + 1));
    for (int i = 0; i < std::min(int(values.size()), query->Params().Count()); ++i)
        query->Params().GetItem(i)->SetParamValue(0, values.at(i));
}

void TParamSession::StopRunningRead()
{
    if (FReadOrders && !FReadOrdersAlive.expired()) {
        for (int i = 0; i < FReadOrders->Count(); ++i)
            if (auto *query = OrderAs<TQueryOrder>(FReadOrders->GetItem(i)))
                query->SetbExpand(false);
    }
    FReadOrders = nullptr;
}

void TParamSession::SendEchoOn(TDevice *ADev)
{
    FSend.SetCurrentDev(ADev);
    FSend.SendStrToDev(ADev, EchoOnText());
}

bool TParamSession::QueryDevParams(TDevice *ADev, const TOrdersBuiltEvent &AOnBuilt, const TCmdVisible &AVisible)
{
    if (!ADev || FbExclusive)
        return false;
    if (!FCatalogue)
        throw EDatabaseError("The command catalogue is not open");
    StopRunningRead();
    const uint64_t readNo = ++FiReadNo;
    TRunScope run(*this);

    FCatalogue->DefQueryOrders(ADev->Orders());
    const auto device = ADev->LifeWatch();
    const auto orders = ADev->Orders().LifeWatch();
    const auto current = [&] {
        return !run.Gone() && readNo == FiReadNo && !device.expired() && !orders.expired();
    };
    if ((AOnBuilt && !AOnBuilt(ADev)) || !current())
        return false;

    FReadOrders = &ADev->Orders();
    FReadOrdersAlive = orders;
    const auto forget = qScopeGuard([&] {
        if (!run.Gone() && readNo == FiReadNo)
            FReadOrders = nullptr;
    });
    SendEchoOn(ADev);
    if (!current())
        return false;

    for (int i = 0; i < ADev->Orders().Count(); ++i)
        if (auto *query = OrderAs<TQueryOrder>(ADev->Orders().GetItem(i)))
            query->SetbExpand(!AVisible || AVisible(*query));
    FSend.SendOrdersToDev(ADev, ADev->Orders(), uint16_t(FCfg.iMaxSendOrdersCount & 0xFFFF),
                          FCfg.iSendOrdersDelayMs);
    return current();
}

bool TParamSession::QueryCmds(const QStringList &AWords, const TCmdVisible &AVisible)
{
    if (IsBusy())
        return false;
    TDevice *dev = FSend.GetCurrentDev();
    if (!dev)
        return false;
    TRunScope run(*this);
    const uint64_t readNo = FiReadNo;
    const auto device = dev->LifeWatch();
    const auto orders = dev->Orders().LifeWatch();
    const auto current = [&] {
        return !run.Gone() && readNo == FiReadNo && !device.expired() && !orders.expired();
    };
    // Each send may pause: the order is found again by its word right before it goes.
    for (const QString &word : AWords) {
        if (!current())
            return false;
        TQueryOrder *order = dev->Orders().FindQueryCmd(word);
        if (order && (!AVisible || AVisible(*order)))
            FSend.SendOrderToDev(dev, order);
    }
    return current();
}

bool TParamSession::EchoOn(TDevice *ADev)
{
    if (!ADev || IsBusy())
        return false;
    TRunScope run(*this);
    SendEchoOn(ADev);
    return !run.Gone();
}

QVector<TrSentSave> TParamSession::WriteCmd(const QString &AsCmdWord, const QString &AsValues)
{
    QVector<TrSentSave> sent;
    if (IsBusy())
        return sent;
    TRunScope run(*this);
    TDevices &devs = FSend.GetDevices();
    const auto registry = devs.LifeWatch();
    QVector<TLifeToken::TWatch> alive;
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (!dev->DbChecked())
            continue;
        TSaveOrder *order = dev->Orders().AddSave(AsCmdWord, AsValues);
        // Marked before the send: over the serial line the reply can come during its pause.
        order->SetOrderStatus(osWaitResult);
        sent.append({dev, order});
        alive.append(dev->Orders().LifeWatch());
        FSend.SendOrderToDev(dev, order);
        if (run.Gone() || registry.expired())
            break;
    }
    QVector<TrSentSave> kept;
    for (qsizetype i = 0; i < sent.size(); ++i)
        if (!alive[i].expired())
            kept.append(sent[i]);
    return kept;
}

bool TParamSession::StartSequence(std::unique_ptr<TSequence> ASeq, bool AbExclusive, TSeqEnd AOnEnd)
{
    if (IsBusy())
        return false;
    FSeq = std::move(ASeq);
    FbExclusive = AbExclusive;
    FOnSeqEnd = std::move(AOnEnd);
    const auto self = FLife.Watch();
    BusyChanged();
    if (self.expired())
        return true;
    FSeq->Start(FClock.elapsed());
    DriveSequence();
    return true;
}

void TParamSession::DriveSequence()
{
    // A send may pause inside the transceiver (the serial line's write) with the event loop
    // running, and this timer or a reply may call again meanwhile: the outer call goes on with
    // whatever they changed.
    if (FbDriving || !FSeq)
        return;
    FbDriving = true;
    const auto self = FLife.Watch();
    // What the sequence gave goes out before it is fed the time: a wait that follows a text looks
    // at its condition only after the text was sent.
    std::vector<TrSeqSend> out = FSeq->TakeOutput();
    for (;;) {
        for (const TrSeqSend &send : out) {
            try {
                Transmit(send);
            } catch (...) {
                // A transport that raises ends the sequence; the error goes on to the caller.
                if (!self.expired()) {
                    FbDriving = false;
                    FSeq.reset();
                    FbExclusive = false;
                    FOnSeqEnd = {};
                    BusyChanged();
                }
                throw;
            }
            if (self.expired())
                return;
        }
        if (!out.empty())
            FSeq->OutputSent(FClock.elapsed());
        const qint64 now = FClock.elapsed();
        FSeq->Poll(now);
        FSeq->HandleTimer(now);
        out = FSeq->TakeOutput();
        if (out.empty())
            break;
    }
    FbDriving = false;
    if (FSeq->IsRunning()) {
        FSeqTimer.start(int(std::max<qint64>(0, FSeq->Deadline() - FClock.elapsed())));
        return;
    }
    const bool done = FSeq->State() == ssDone;
    FSeq.reset();
    FbExclusive = false;
    const TSeqEnd end = std::exchange(FOnSeqEnd, {});
    BusyChanged();
    if (end && !self.expired())
        end(done);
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

bool TParamSession::SendAlone(TSeqTarget ATarget, TDevice *ADev, const QString &AsStr)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(ATarget, ADev, AsStr));
    return StartSequence(std::move(seq), false, {});
}

bool TParamSession::ManageDevs(TManageCmd ACmd)
{
    return SendAlone(stTicked, nullptr, ManageText(ACmd));
}

bool TParamSession::SendText(const QString &AsText, TDevice *ADev)
{
    return SendAlone(ADev ? stDevice : stTicked, ADev, AsText);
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
    return ADev && SendAlone(stDevice, ADev, FactoryText);
}

bool TParamSession::EnterCfgState(TSeqEnd AOnEnd)
{
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(stLine, nullptr, EnterCfgText, EnterCfgPauseMs));
    seq->Add(TrSeqStep::Send(stLine, nullptr, EnterCfgConfirmText));
    return StartSequence(std::move(seq), true, std::move(AOnEnd));
}

bool TParamSession::Import(const QStringList &ALines, TSeqEnd AOnEnd)
{
    // The pause comes between two packets, none after the last.
    const QStringList packets = ImportPackets(ALines, FCfg.iMaxSendBufLen);
    auto seq = std::make_unique<TSequence>();
    for (qsizetype i = 0; i < packets.size(); ++i)
        seq->Add(TrSeqStep::Send(stTicked, nullptr, packets.at(i), i + 1 < packets.size() ? FCfg.iSendOrdersDelayMs : 0));
    return StartSequence(std::move(seq), true, std::move(AOnEnd));
}

bool TParamSession::ExitCfgState()
{
    return SendAlone(stLine, nullptr, ExitCfgText);
}
