#include "session/uParamSession.h"

#include "model/uDmSql.h"
#include "support/uProFun.h"

#include <QScopeGuard>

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
    // A callback may free the session: the registered function is copied before it is called.
    FSend.RegisterOnRcvQuery([this](TDevice *ADev, TQueryOrder *AOrder) {
        if (const TRcvQueryEvent callback = FOnRcvQuery)
            callback(ADev, AOrder);
    });
    FSend.RegisterOnRcvSave([this](TDevice *ADev, TSaveOrder *AOrder) {
        if (const TRcvSaveEvent callback = FOnRcvSave)
            callback(ADev, AOrder);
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
    if (!ADev || FbEnteringCfg)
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

bool TParamSession::SendAlone(TDevice *ADev, const QString &AsStr)
{
    if (IsBusy())
        return false;
    TRunScope run(*this);
    FSend.SendStrToDev(ADev, AsStr);
    return !run.Gone();
}

bool TParamSession::ManageDevs(TManageCmd ACmd)
{
    if (IsBusy())
        return false;
    TRunScope run(*this);
    FSend.SendStrToDevs(ManageText(ACmd));
    return !run.Gone();
}

bool TParamSession::RestoreFactory(TDevice *ADev)
{
    return SendAlone(ADev, FactoryText);
}

bool TParamSession::EnterCfgState()
{
    if (IsBusy())
        return false;
    TRunScope run(*this);
    FbEnteringCfg = true;
    const auto done = qScopeGuard([&] {
        if (!run.Gone())
            FbEnteringCfg = false;
    });
    FSend.SendStrToDev(nullptr, EnterCfgText);
    if (run.Gone())
        return false;
    WaitMs(EnterCfgPauseMs);
    if (run.Gone())
        return false;
    FSend.SendStrToDev(nullptr, EnterCfgConfirmText);
    return !run.Gone();
}

bool TParamSession::ExitCfgState()
{
    return SendAlone(nullptr, ExitCfgText);
}
