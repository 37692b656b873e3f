/*
 * Runs the network side of the upgrade server on one worker thread. For each local IPv4 address it
 * keeps three UDP endpoint sets (the mode port, the BOOTP server port and TFTP), and it also runs
 * a TFTP server. BOOTP datagrams pass a flood guard, are logged and go to every enabled registered
 * observer. TFTP requests pass the same kind of guard and go to the TFTP server, whose file,
 * progress and completion callbacks are relayed to the observers. Outgoing datagrams are queued to
 * the worker thread. StartServer rebinds to the current addresses and checks the ports before
 * opening, and the last observer to unregister stops the server.
 */
#include "fwup/uFwUpSvr.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {
QString Endpoint(const QString &AsIp, uint16_t AiPort)
{
    return QStringLiteral("%1:%2").arg(AsIp, QString::number(AiPort));
}

// Gives bytes as hexadecimal pairs separated by single spaces, the form in which every sent and
// received datagram is logged.
QString HexText(const QByteArray &AData)
{
    return BytesToHex(AData, QStringLiteral(" "));
}

const QString TftpWhois = QStringLiteral("TFTP");
const QString NoAddress = QStringLiteral("0.0.0.0");

// Refusals on ports 67 and 69 are summed up over this long.
constexpr int RefusedPeriodMs = 5000;

// Uses milliseconds of the monotonic clock, so the flood guard's windows do not move when the wall
// clock is changed.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

TFwUpSvr::TFwUpSvr(const TrFwUpPorts &APorts)
    : FPorts(APorts), FTftp(std::make_unique<TTftpServer>()), FLocalIPv4Source(GetLocalIPv4List)
{
    FThread.setObjectName(QStringLiteral("FwUpSvr"));
    // Each endpoint set is moved to FThread before the thread starts, so its sockets and OnRead
    // callbacks run there.
    const auto make = [this](const char *AsName) {
        auto *server = new TUdpBindings;
        server->setObjectName(QString::fromLatin1(AsName));
        server->SetAskBindHelper(true);
        server->moveToThread(&FThread);
        return server;
    };
    IdUDPServer9 = make("IdUDPServer9");
    IdUDPServer67 = make("IdUDPServer67");
    IdTrivialFTPServer69 = make("IdTrivialFTPServer69");
    // Whatever arrives on port 9 is ignored.
    IdUDPServer67->OnRead = [this](const QByteArray &AData, const TrSocketBinding &ABinding) {
        OnBootpServerRead(AData, ABinding);
    };
    IdTrivialFTPServer69->OnRead = [this](const QByteArray &AData, const TrSocketBinding &ABinding) {
        OnTftpServerRead(AData, ABinding);
    };
    // A module is never heard on such an interface: the user must learn why.
    for (const auto &[server, port] : {std::pair(IdUDPServer67, FPorts.iBootpServer), std::pair(IdTrivialFTPServer69, FPorts.iTftp)})
        server->OnDrop = [this, port = port](const QString &AsWhy) {
            DoLog(AsWhy, ltWarn, Endpoint(NoAddress, port), haUnknow);
        };
    FRefusedTimer = new QTimer;
    FRefusedTimer->setInterval(RefusedPeriodMs);
    FRefusedTimer->setSingleShot(true);
    // The timer is its own context object, so once it is moved to FThread its timeout runs
    // LogRefused on that thread, the same thread on which Admit starts it.
    QObject::connect(FRefusedTimer, &QTimer::timeout, FRefusedTimer, [this] { LogRefused(); });
    FRefusedTimer->moveToThread(&FThread);

    // The TFTP callbacks go through members so that each event is logged before observers see it;
    // status text goes only to the log.
    FTftp->SetOnReadFile([this](const QString &AsFileName, const TrTftpPeer &APeer, bool &AbGrantAccess,
                                std::unique_ptr<QIODevice> &AStream) {
        OnTftpReadFile(AsFileName, APeer, AbGrantAccess, AStream);
    });
    FTftp->SetOnTransferComplete([this](bool AbSuccess, const TrTftpPeer &APeer) {
        OnTftpTransferComplete(AbSuccess, APeer);
    });
    FTftp->SetOnStatus([this](const QString &AsText) { DoLog(AsText, ltHint, TftpWhois, haUnknow); });
    FTftp->SetOnProgress([this](const TrTftpPeer &APeer, qint64 AiBytesSent, qint64 AiTotal) {
        NotifyTftpProgress(APeer, AiBytesSent, AiTotal);
    });
    FThread.start();
}

TFwUpSvr::~TFwUpSvr()
{
    {
        // Any notification that takes a snapshot from here on finds no observer, so teardown does
        // not reach the upgrade procedures.
        std::lock_guard<std::mutex> lock(FObserversLock);
        FObservers.clear();
    }
    // No request reaches the TFTP server once the endpoints are gone; its running transfers end
    // (reported as failed) before the log controller goes.
    RunOnNet([this] {
        // Pending refusals are reported while the timer still exists. Objects that live on FThread
        // are deleted on that thread, and RunOnNet blocks until they are.
        LogRefused();
        delete FRefusedTimer;
        delete IdUDPServer9;
        delete IdUDPServer67;
        delete IdTrivialFTPServer69;
    });
    FTftp.reset();
    // The event loop is asked to quit only after the blocking call above has run; wait then joins
    // the thread.
    FThread.quit();
    FThread.wait();
}

void TFwUpSvr::RunOnNet(const std::function<void()> &AFn)
{
    // On FThread, AFn runs at once, because a blocking queued call to the caller's own thread
    // would never return. From any other thread the caller waits until FThread has run AFn, which
    // lets AFn capture locals by reference. IdUDPServer9 is used here only as an object that lives
    // on FThread.
    if (QThread::currentThread() == &FThread)
        AFn();
    else
        QMetaObject::invokeMethod(IdUDPServer9, AFn, Qt::BlockingQueuedConnection);
}

// Unlike RunOnNet, the caller does not wait, so AFn must own copies of what it uses; the sending
// lambdas capture by value for this reason.
void TFwUpSvr::PostToNet(std::function<void()> AFn)
{
    // Queued calls run in the order they were posted, before any later RunOnNet.
    if (QThread::currentThread() == &FThread)
        AFn();
    else
        QMetaObject::invokeMethod(IdUDPServer9, std::move(AFn), Qt::QueuedConnection);
}

// ---- observers

void TFwUpSvr::RegisterObserver(const PObserver_FwUp &AIObserver)
{
    {
        std::lock_guard<std::mutex> lock(FObserversLock);
        // Null observers and observers already registered are ignored, so each observer appears at
        // most once.
        if (AIObserver && std::find(FObservers.begin(), FObservers.end(), AIObserver) == FObservers.end())
            FObservers.push_back(AIObserver);
    }
    // The admission set is rebuilt after each change and outside FObserversLock, because
    // UpdateUpgradePeers takes that lock itself through ObserverSnapshot.
    UpdateUpgradePeers();
}

void TFwUpSvr::UnregisterObserver(const PObserver_FwUp &AIObserver)
{
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(FObserversLock);
        FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), AIObserver), FObservers.end());
        empty = FObservers.empty();
    }
    UpdateUpgradePeers();
    // When the last observer is gone, the endpoints close; a later upgrade must start the server
    // again.
    if (empty)
        StopServer();
}

void TFwUpSvr::UpdateUpgradePeers()
{
    // An upgrade registers once its module's MAC and address are set.
    QSet<QString> peers;
    {
        const TSnapshot observers = ObserverSnapshot();
        for (const auto &o : observers.List)
            for (const QString &peer : {o->GetDevIp(), o->GetDevMac()})
                if (!peer.isEmpty())
                    peers.insert(peer);
    }
    std::lock_guard<std::mutex> lock(FPeersLock);
    FUpgradePeers = std::move(peers);
}

TFwUpSvr::TSnapshot TFwUpSvr::ObserverSnapshot() const
{
    std::lock_guard<std::mutex> lock(FObserversLock);
    // Returns copied shared pointers, so observers are called without the lock held and stay alive
    // during the calls even if they are unregistered meanwhile.
    return {FObservers};
}

TFwUpSvr::TSnapshot::~TSnapshot()
{
    QCoreApplication *const app = QCoreApplication::instance();
    // Releasing the list may drop the last reference to an observer. Off the application's thread,
    // this snapshot's release is moved to the application's event loop.
    if (List.empty() || !app || QThread::currentThread() == app->thread())
        return;
    // Released by the event loop of the application's thread, or with the event when the
    // application ends first.
    QMetaObject::invokeMethod(app, [list = std::move(List)]() mutable { list.clear(); }, Qt::QueuedConnection);
}

bool TFwUpSvr::ObserverDevIpExists(const QString &AsIp)
{
    const TSnapshot observers = ObserverSnapshot();
    return std::any_of(observers.List.begin(), observers.List.end(), [&](const auto &o) { return o->GetDevIp() == AsIp; });
}

bool TFwUpSvr::ObserverDevMacExists(const QString &AsMac, const IObserver_FwUp *AExcept)
{
    const TSnapshot observers = ObserverSnapshot();
    // AExcept lets an observer ask whether any other observer already uses its MAC.
    return std::any_of(observers.List.begin(), observers.List.end(),
                       [&](const auto &o) { return o.get() != AExcept && o->GetDevMac() == AsMac; });
}

void TFwUpSvr::NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding)
{
    const TSnapshot observers = ObserverSnapshot();
    // Disabled observers stay registered but are skipped.
    for (const auto &o : observers.List)
        if (o->GetbEnable())
            o->HandleBootpPkt(ABootpPkt, ABinding);
}

void TFwUpSvr::NotifyReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream)
{
    // Every enabled observer is asked, also after one of them has granted.
    const TSnapshot observers = ObserverSnapshot();
    // GrantAccess and AStream are passed by reference to each observer in turn, so a later
    // observer sees what an earlier one set.
    for (const auto &o : observers.List)
        if (o->GetbEnable())
            o->HandleReadFile(PeerInfo, GrantAccess, AStream);
}

void TFwUpSvr::NotifyTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo)
{
    const TSnapshot observers = ObserverSnapshot();
    for (const auto &o : observers.List)
        if (o->GetbEnable())
            o->HandleTftpTransferComplete(Success, PeerInfo);
}

void TFwUpSvr::NotifyTftpProgress(const TrTftpPeer &PeerInfo, qint64 AiBytesSent, qint64 AiTotal)
{
    const TSnapshot observers = ObserverSnapshot();
    for (const auto &o : observers.List)
        if (o->GetbEnable())
            o->HandleTftpProgress(PeerInfo, AiBytesSent, AiTotal);
}

// ---- sending

void TFwUpSvr::TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int32_t AiBindingIndex)
{
    // A MAC rejected by IsMacText sends nothing and logs nothing.
    if (!IsMacText(AsMac, QString()))
        return;
    const QByteArray mac = HexToBytes(AsMac);
    // The datagram is six 0xAA bytes followed by the MAC four times; with a 6-byte MAC that is 6 +
    // 4 × 6 = 30 bytes.
    QByteArray datagram(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        datagram += mac;
    PostToNet([this, AsDevIp, datagram, AiBindingIndex] {
        // Sent from the mode endpoints to the module's IP on iModuleMode.
        SendBufTo(IdUDPServer9, AsDevIp, FPorts.iModuleMode, datagram, AiBindingIndex);
    });
}

void TFwUpSvr::RespondBootp(const void *APBuf, int32_t AiLen, int32_t AiBindingIndex)
{
    // A null buffer or a negative length sends nothing. The buffer is copied, so the caller's
    // memory need not outlive the queued send.
    if (!APBuf || AiLen < 0)
        return;
    const QByteArray buffer(static_cast<const char *>(APBuf), AiLen);
    PostToNet([this, buffer, AiBindingIndex] {
        // Broadcast from the BOOTP server endpoints to the client port.
        SendBufTo(IdUDPServer67, BroadcastAddr, FPorts.iBootpClient, buffer, AiBindingIndex);
    });
}

void TFwUpSvr::SendBufTo(TUdpBindings *AServer, const QString &AIP, uint16_t APort, const QByteArray &ABuffer,
                         int32_t AiBindingIndex)
{
    // A valid index sends through that binding only. Any other index, such as -1, sends one copy
    // through every binding.
    if (AiBindingIndex >= 0 && AiBindingIndex < AServer->Count()) {
        BindingSendBufTo(AServer, AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    for (int i = 0; i < AServer->Count(); ++i)
        BindingSendBufTo(AServer, i, AIP, APort, ABuffer);
}

void TFwUpSvr::BindingSendBufTo(TUdpBindings *AServer, int AiBinding, const QString &AIP, uint16_t APort,
                                const QByteArray &ABuffer)
{
    // A closed binding drops the datagram without a word, as a failed socket control call would.
    const TUdpBinding &binding = AServer->Binding(AiBinding);
    if (!AServer->Active())
        return;
    const QString source = Endpoint(binding.sIP, binding.iPort) + QStringLiteral(" -> ") + Endpoint(AIP, APort);
    QString error;
    // A failed send is logged as a warning with its route, "source -> destination"; a successful
    // send is logged as hex.
    if (!AServer->SendThrough(AiBinding, AIP, APort, ABuffer, &error)) {
        DoLog(error, ltWarn, source, haUnknow);
        return;
    }
    DoLog(HexText(ABuffer), ltTx, source, haHex);
}

// ---- receiving

void TFwUpSvr::LogReceived(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    DoLog(HexText(AData), ltRxOk,
          QStringLiteral("[BOOTP] ") + Endpoint(ABinding.sIP, ABinding.iPort) + QStringLiteral(" <- ")
              + Endpoint(ABinding.sPeerIP, ABinding.iPeerPort),
          haHex);
}

// A peer whose IP, or (for BOOTP) whose MAC, belongs to a registered upgrade always passes and
// uses no budget. Any other peer is charged to AGuard by its IP. A refusal starts the summary
// timer if it is idle, so the refusals of the next 5000 ms are reported together.
bool TFwUpSvr::Admit(TFloodGuard &AGuard, const QString &AsPeerIp, const QString &AsMac)
{
    {
        std::lock_guard<std::mutex> lock(FPeersLock);
        if (FUpgradePeers.contains(AsPeerIp) || (!AsMac.isEmpty() && FUpgradePeers.contains(AsMac)))
            return true;
    }
    if (AGuard.Admit(AsPeerIp, SteadyMs()))
        return true;
    if (!FRefusedTimer->isActive())
        FRefusedTimer->start();
    return false;
}

void TFwUpSvr::LogRefused()
{
    // The timer is stopped here too, because CloseEndpoints and the destructor call this directly;
    // a pending timeout then does not run it again.
    FRefusedTimer->stop();
    // Grouped digits whatever the language: "1,234".
    const QLocale numbers(QLocale::English);
    const qint64 now = SteadyMs();
    // Each source refused on either port gets one warning line with its count (1234 is shown as
    // "1,234") and the period in whole seconds, 5000 / 1000 = 5.
    for (const auto &[guard, port] : {std::pair(&FGuard67, FPorts.iBootpServer), std::pair(&FGuard69, FPorts.iTftp)})
        for (const TFloodGuard::TrRefused &r : guard->TakeRefused(now))
            DoLog(GetResStr(resRequestsRefused)
                      .arg(numbers.toString(r.iCount), r.sSource, QString::number(RefusedPeriodMs / 1000)),
                  ltWarn, Endpoint(NoAddress, port), haUnknow);
}

void TFwUpSvr::OnBootpServerRead(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    // Every client without an address yet shares the budget of 0.0.0.0 (a flood of made-up MACs
    // must not split into as many summaries); a registered upgrade's module is known by its MAC.
    const auto pkt = TBootpPacket::Decode(AData);
    // A datagram that cannot be decoded is judged by its IP alone; if admitted, it is still logged
    // but reaches no observer.
    if (!Admit(FGuard67, ABinding.sPeerIP, pkt ? pkt->MacText() : QString()))
        return;
    LogReceived(AData, ABinding);
    if (pkt)
        NotifyBootpPkt(*pkt, ABinding);
}

void TFwUpSvr::OnTftpServerRead(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    if (!Admit(FGuard69, ABinding.sPeerIP, QString()))
        return;
    LogReceived(AData, ABinding);
    FTftp->HandleRequest(AData, ABinding.sIP, TrTftpPeer{ABinding.sPeerIP, ABinding.iPeerPort});
}

void TFwUpSvr::OnTftpReadFile(const QString &AsFileName, const TrTftpPeer &APeer, bool &AbGrantAccess,
                              std::unique_ptr<QIODevice> &AStream)
{
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(APeer.sIp, QString::number(APeer.iPort), GetResStr(resRequestFile),
                   TTftpPacket::PrintableText(AsFileName.toLatin1())),
          ltHint, TftpWhois, haUnknow);
    // The file name plays no further part: what is served is what an observer put in the stream.
    AbGrantAccess = false;
    // Access stays denied unless some enabled observer sets the grant.
    NotifyReadFile(APeer, AbGrantAccess, AStream);
}

void TFwUpSvr::OnTftpTransferComplete(bool AbSuccess, const TrTftpPeer &APeer)
{
    DoLog(QStringLiteral("%1:%2 %3 %4")
              .arg(APeer.sIp, QString::number(APeer.iPort), GetResStr(resFwUp),
                   GetResStr(AbSuccess ? resSuccess : resFailure)),
          ltHint, TftpWhois, haUnknow);
    // The result is logged first, then every enabled observer hears it.
    NotifyTftpTransferComplete(AbSuccess, APeer);
}

void TFwUpSvr::EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &AsWhy)
{
    FTftp->EndTransfers(APeers, AsWhy);
}

void TFwUpSvr::LogNote(const QString &AsText, bool AbWarn)
{
    DoLog(AsText, AbWarn ? ltWarn : ltHint, TftpWhois, haUnknow);
}

// ---- bindings and state

bool TFwUpSvr::IsIpChanged()
{
    QStringList local;
    if (FLocalIPv4Source)
        FLocalIPv4Source(local);
    // The lists are compared in order as joined text, so the same addresses in another order count
    // as a change.
    if (local.join(QLatin1Char('\n')) == FIpLst.join(QLatin1Char('\n')))
        return false;
    FIpLst = local;
    // An empty list is recorded and reported as a change, but the endpoints keep their previous
    // bindings.
    if (local.isEmpty())
        return true;
    FbActive = false;
    RunOnNet([&] {
        for (TUdpBindings *server : {IdUDPServer9, IdUDPServer67, IdTrivialFTPServer69})
            server->Clear();
        // Each address gets one binding in each of the three sets, in the same order, so binding i
        // of every set belongs to the same address; PublishBindings reads the sets by that shared
        // index.
        for (const QString &ip : std::as_const(local)) {
            IdUDPServer9->Add(ip, FPorts.iMode);
            IdUDPServer67->Add(ip, FPorts.iBootpServer);
            IdTrivialFTPServer69->Add(ip, FPorts.iTftp);
        }
        PublishBindings();
    });
    return true;
}

bool TFwUpSvr::IsPortFree(uint16_t AiPort)
{
    // The controller is copied under its lock and used after the lock is released.
    const std::shared_ptr<TRichEditCtrl> log = [this] {
        std::lock_guard<std::mutex> lock(FLogLock);
        return FLogCtrl;
    }();
    // Without a log controller the port is not checked and counts as free.
    if (!log)
        return true;
    // A non-empty text from PortOccupiedText means the port is held; that text becomes the last
    // error and a warning.
    const QString warning = PortOccupiedText(AiPort);
    if (warning.isEmpty())
        return true;
    SetLastError(warning);
    log->AddWarn(warning);
    return false;
}

bool TFwUpSvr::Activate(TUdpBindings *AServer)
{
    TrBindFailure failure;
    if (AServer->Open(&failure))
        return true;
    // The user must act on this (free the port, or grant the right to bind it): say why.
    SetLastError(failure.Text());
    DoLog(failure.Text(), ltWarn, Endpoint(failure.sIP, failure.iPort), haUnknow);
    return false;
}

bool TFwUpSvr::StartServer()
{
    SetLastError(QString());
    // Our endpoints share their ports (SO_REUSEADDR), and so would any other program's that set
    // it too: both would answer. With our own sockets closed, any holder left is another's, and
    // it is looked for at every start, since it may have come since the last. So the sockets are
    // closed here before the look, not handed over as StopServer does.
    FbActive = false;
    RunOnNet([this] { CloseEndpoints(); });
    // Rebinds only when the local addresses changed; otherwise the closed endpoints keep their
    // bindings and are reopened below.
    IsIpChanged();
    // The first port found held ends the start, with FbActive false and that port's text as the
    // last error.
    for (uint16_t port : {FPorts.iMode, FPorts.iBootpServer, FPorts.iTftp})
        if (!IsPortFree(port))
            return false;
    bool ok = false;
    // Endpoints activated before a failure stay active.
    RunOnNet([&] {
        // The && stops at the first failure, so the later sets stay closed. PublishBindings still
        // runs, so Bindings() matches what was set up.
        ok = Activate(IdUDPServer9) && Activate(IdUDPServer67) && Activate(IdTrivialFTPServer69);
        PublishBindings();
    });
    // Written on the caller's thread after the blocking call, so GetbServerActive reflects the
    // result when StartServer returns.
    FbActive = ok;
    return ok;
}

QString TFwUpSvr::LastError() const
{
    std::lock_guard<std::mutex> lock(FErrorLock);
    return FsLastError;
}

void TFwUpSvr::SetLastError(const QString &AsText)
{
    std::lock_guard<std::mutex> lock(FErrorLock);
    FsLastError = AsText;
}

void TFwUpSvr::StopServer()
{
    FbActive = false;
    // Queued, not blocking: the caller does not wait, and the server reads as inactive at once,
    // even before the sockets close.
    PostToNet([this] { CloseEndpoints(); });
}

void TFwUpSvr::CloseEndpoints()
{
    for (TUdpBindings *server : {IdUDPServer9, IdUDPServer67, IdTrivialFTPServer69})
        server->Close();
    // What was refused until the stop is told now, not after the next start.
    LogRefused();
}

bool TFwUpSvr::GetbServerActive()
{
    return FbActive;
}

void TFwUpSvr::PublishBindings()
{
    std::vector<TrSocketBinding> list;
    // With two local addresses the list holds six entries: mode, BOOTP and TFTP for the first
    // address, then the same three for the second.
    for (int i = 0; i < IdUDPServer9->Count(); ++i)
        for (TUdpBindings *server : {IdUDPServer9, IdUDPServer67, IdTrivialFTPServer69}) {
            const TUdpBinding &b = server->Binding(i);
            list.push_back({b.sIP, b.iPort, b.sPeerIP, b.iPeerPort, b.iIndex});
        }
    // Published as a copy under FBindingsLock, so other threads read it through Bindings() without
    // touching FThread's objects.
    std::lock_guard<std::mutex> lock(FBindingsLock);
    FBindings = std::move(list);
}

std::vector<TrSocketBinding> TFwUpSvr::Bindings()
{
    std::lock_guard<std::mutex> lock(FBindingsLock);
    return FBindings;
}

// ---- log

TRichEditCtrl *TFwUpSvr::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    // A new controller replaces the old one. DoLog and IsPortFree each hold their own shared copy
    // while they use it, so a replacement cannot free it in the middle of a line.
    auto log = std::make_shared<TRichEditCtrl>(ARichEdit, QString());
    log->SetHeadFilter(HeadSet({htLineType, htWhois, htTime}));
    log->SetMsgFontSize(12);
    std::lock_guard<std::mutex> lock(FLogLock);
    FLogCtrl = log;
    return log.get();
}

TRichEditCtrl *TFwUpSvr::LogCtrl() const
{
    std::lock_guard<std::mutex> lock(FLogLock);
    return FLogCtrl.get();
}

void TFwUpSvr::DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat)
{
    const std::shared_ptr<TRichEditCtrl> log = [this] {
        std::lock_guard<std::mutex> lock(FLogLock);
        return FLogCtrl;
    }();
    // From ltHint on, lines are never shown as hex, whatever AHat says.
    if (log)
        log->AddLine(AsMsg, ALineType, AsWhois, ALineType >= ltHint ? haUnknow : AHat);
}
