#pragma once
// Orders: one AT command exchange each, with the exact text to transmit, the reply line that
// answered it and the state of the exchange. A device owns one ordered list of them.

#include "support/uLifeToken.h"
#include "model/uParam.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

enum TOrderStatus : uint8_t { osUnExecuted, osFailure, osSuccess, osWaitResult };

class TOrder;
class TOrders;

// The class reference an order stores at creation. Order kinds are told apart by comparing it,
// never by a run-time type test: an order is a query order only if it was created as one.
struct TOrderClassInfo
{
    const char *sName;
    std::unique_ptr<TOrder> (*Create)(TOrders &ACollection);
};
using TOrderClass = const TOrderClassInfo *;

class TOrder
{
public:
    explicit TOrder(TOrders &ACollection);
    virtual ~TOrder() = default;
    TOrder(const TOrder &) = delete;
    TOrder &operator=(const TOrder &) = delete;

    static TOrderClass Class();

    const QString &sToSendText() const { return FsToSendText; }
    void SetsToSendText(const QString &v) { FsToSendText = v; }
    int32_t iSendedNum() const { return FiSendedNum; }
    const QString &sNewRcv() const { return FsNewRcv; }
    void SetsNewRcv(const QString &v) { FsNewRcv = v; }
    TOrderClass OrderClass() const { return FOrderClass; }
    void SetOrderClass(TOrderClass v) { FOrderClass = v; }
    TOrderStatus OrderStatus() const { return FOrderStatus; }
    void SetOrderStatus(TOrderStatus v) { FOrderStatus = v; }

    TOrders &Collection() const { return FCollection; }

private:
    TOrders &FCollection;
    QString FsToSendText;
    int32_t FiSendedNum = 0;
    QString FsNewRcv;
    TOrderClass FOrderClass = nullptr;
    TOrderStatus FOrderStatus = osUnExecuted;
};

class TSearchOrder : public TOrder
{
public:
    using TOrder::TOrder;
    static TOrderClass Class();
    // The search word itself: no prefix, no terminator.
    static QString EncodeToSend(const QString &AsSearchWord) { return AsSearchWord; }

    const QString &sSearchWord() const { return FsSearchWord; }
    void SetsSearchWord(const QString &v);

private:
    QString FsSearchWord;
};

class TQueryOrder : public TOrder
{
public:
    using TOrder::TOrder;
    static TOrderClass Class();
    // "AT+" word CR.
    static QString EncodeToSend(const QString &AsCmdWord);
    // The name of the command's row in the parameter grid.
    static QString GetCmdRowName(const QString &AsCmdWord);

    const QString &sCmdWord() const { return FsCmdWord; }
    void SetsCmdWord(const QString &v);
    TOdrParams &Params() { return FParams; }
    const TOdrParams &Params() const { return FParams; }
    const QString &sCatg() const { return FsCatg; }
    void SetsCatg(const QString &v) { FsCatg = v; }
    // True when the command's row is visible in the grid: only such query orders are sent by a
    // batch send.
    bool bExpand() const { return FbExpand; }
    void SetbExpand(bool v) { FbExpand = v; }
    // The query goes out: waiting for its reply, which is the module's answer to it.
    void MarkWaiting()
    {
        SetOrderStatus(osWaitResult);
        FbOutrun = false;
    }
    // A write of the command went after this query and before its reply: the reply tells what the
    // module held before the write, so it neither replaces nor confirms the value written.
    bool bOutrun() const { return FbOutrun; }
    void SetbOutrun(bool v) { FbOutrun = v; }

private:
    QString FsCmdWord;
    TOdrParams FParams;
    QString FsCatg;
    bool FbExpand = false;
    bool FbOutrun = false;
};

class TSaveOrder : public TOrder
{
public:
    using TOrder::TOrder;
    static TOrderClass Class();
    // "AT+" word "=" parameter text CR.
    static QString EncodeToSend(const QString &AsCmdWord, const QString &AsParams);

    const QString &sCmdWord() const { return FsCmdWord; }
    TOdrParams &Params() { return FParams; }
    const TOdrParams &Params() const { return FParams; }
    void SetCmdParams(const QString &AsCmdWord, const QString &AsParams);

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TManagerOrder : public TOrder
{
public:
    using TOrder::TOrder;
    static TOrderClass Class();
    // "AT+" word CR.
    static QString EncodeToSend(const QString &AsCmdWord);

    const QString &sCmdWord() const { return FsCmdWord; }
    void SetsCmdWord(const QString &v);

private:
    QString FsCmdWord;
};

// The order list of one device. Owns its orders, keeps them in insertion order.
class TOrders
{
public:
    TOrders() = default;
    TOrders(const TOrders &) = delete;
    TOrders &operator=(const TOrders &) = delete;

    TOrder *AddEx(TOrderClass AOrderClass);
    TQueryOrder *AddQuery(const QString &AsCmdWord);
    TSaveOrder *AddSave(const QString &AsCmdWord, const QString &AsParams);
    // The first order created as a query order whose command word equals AsCmdWord exactly.
    TQueryOrder *FindQueryCmd(const QString &AsCmdWord) const;

    TOrder *GetItem(int AiIndex) const { return FItems.at(size_t(AiIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    // Frees every order; watches on the list's contents expire.
    void Clear();

    // The last non-empty reply line seen for this device; kept across packets.
    const QString &sPriorRcv() const { return FsPriorRcv; }
    void SetsPriorRcv(const QString &v) { FsPriorRcv = v; }

    // Expires when the list is cleared or freed.
    TLifeToken::TWatch LifeWatch() const { return FLife.Watch(); }

private:
    std::vector<std::unique_ptr<TOrder>> FItems;
    QString FsPriorRcv;
    TLifeToken FLife;
};

// The order as its stored class, or null when it was created as another kind.
template <class T> T *OrderAs(TOrder *AOrder)
{
    return AOrder && AOrder->OrderClass() == T::Class() ? static_cast<T *>(AOrder) : nullptr;
}
