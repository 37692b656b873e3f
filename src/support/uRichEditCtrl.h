#pragma once
// The log controller: appends entries (an optional small head line, then the message line) to a
// log box, telling it each line's kind; the box shows each kind in its colour and weight. Several
// controllers may write into one box, each with its own settings. The box is reached only through
// IRichEditBox, so the controller stays free of widgets.

#include "support/uLifeToken.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <mutex>

enum TeLineType : uint8_t { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum THexAscType : uint8_t { haHex, haAsc, haUnknow };
enum TeHeadType : uint8_t { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

// A set of TeHeadType: bit n for value n.
using TsetHeadType = uint8_t;
constexpr TsetHeadType HeadSet(std::initializer_list<TeHeadType> AItems)
{
    TsetHeadType s = 0;
    for (TeHeadType t : AItems)
        s = TsetHeadType(s | (1u << t));
    return s;
}
// [htLineType, htWhois, htTime]: the default filter (byte value 42).
inline constexpr TsetHeadType DefHeadFilter = HeadSet({htLineType, htWhois, htTime});
// [htLineType, htHexAscType, htWhois, htTime]: the main window's and the UDP endpoint's (46).
inline constexpr TsetHeadType HexHeadFilter = HeadSet({htLineType, htHexAscType, htWhois, htTime});

// Which line of an entry a box is given: the small head line or a message line.
enum TeLogPart : uint8_t { lpHead, lpMsg };

// What a line of the log is: the entry's kind and data form, and which of its lines it is. The box
// chooses the line's colour and weight from it; the controller never deals in colours.
struct TLogLineKind
{
    TeLineType LineType = ltCustom;
    TeLogPart Part = lpMsg;
    THexAscType Hat = haUnknow;
    bool operator==(const TLogLineKind &) const = default;
};

// What the controller needs of a log box.
class IRichEditBox
{
public:
    virtual ~IRichEditBox() = default;
    virtual int LineCount() const = 0;
    virtual void Clear() = 0;
    virtual void BeginUpdate() = 0; // suspend repainting
    virtual void EndUpdate() = 0;   // resume repainting
    // Appends one line as plain text (never interpreted as markup), AiPointSize points high.
    virtual void AppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize) = 0;
    // Scrolls to the last line once the current call has returned.
    virtual void ScrollToEnd() = 0;

    // Expires when the box is destroyed; controllers stop writing to a box that is gone.
    TLifeToken::TWatch LifeWatch() const { return FLife.Watch(); }

private:
    TLifeToken FLife;
};

class TRichEditCtrl
{
public:
    static constexpr int MaxLineCount = 0xFFFFFF;

    TRichEditCtrl(IRichEditBox *AOwner, const QString &aWhois);

    TsetHeadType HeadFilter() const { return FHeadFilter; }
    void SetHeadFilter(TsetHeadType v) { FHeadFilter = v; }
    int HeadFontSize() const { return FHeadFontSize; }
    void SetHeadFontSize(int v) { FHeadFontSize = v; }
    int MsgFontSize() const { return FMsgFontSize; }
    void SetMsgFontSize(int v) { FMsgFontSize = v; }
    const QString &Whois() const { return FWhois; }
    void SetWhois(const QString &v) { FWhois = v; }
    THexAscType DataHexAscType() const { return FDataHexAscType; }
    void SetDataHexAscType(THexAscType v) { FDataHexAscType = v; }

    void AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois, THexAscType aHat,
                 const QString &asMd = QString());
    void AddTx(const QString &sStr, THexAscType aHat, const QString &asMd = QString());
    void AddRxOk(const QString &sStr, THexAscType aHat, const QString &asMd = QString());
    void AddWarn(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddHint(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddOk(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());

    // The head line AddLine would write now (">" alone means none), for the given entry.
    QString BuildHead(TeLineType aLineType, const QString &asWhois, THexAscType aHat) const;

    static QString LineTypeHead(TeLineType aLineType);

private:
    IRichEditBox *FEdt;
    TLifeToken::TWatch FEdtAlive;
    std::mutex FLock;
    TsetHeadType FHeadFilter = DefHeadFilter;
    int FHeadFontSize = 8;
    int FMsgFontSize = 24;
    QString FWhois;
    THexAscType FDataHexAscType = haHex;
};
