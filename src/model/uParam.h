#pragma once
// A command's parameters with their catalogue attributes and their default, queried and
// changed values. The device's orders are the one holder of these values: the parameter grid
// shows and changes them, the export and the writes read them.

#include <QString>
#include <memory>
#include <vector>

class TOdrParam
{
public:
    const QString &sParamOwnCmd() const { return FsParamOwnCmd; }
    void SetsParamOwnCmd(const QString &v) { FsParamOwnCmd = v; }
    const QString &sParamType() const { return FsParamType; }
    void SetsParamType(const QString &v) { FsParamType = v; }
    const QString &sParamName() const { return FsParamName; }
    void SetsParamName(const QString &v) { FsParamName = v; }
    const QString &sParamCaption() const { return FsParamCaption; }
    void SetsParamCaption(const QString &v) { FsParamCaption = v; }
    const QString &sParamHint() const { return FsParamHint; }
    void SetsParamHint(const QString &v) { FsParamHint = v; }
    const QString &sParamOptional() const { return FsParamOptional; }
    void SetsParamOptional(const QString &v) { FsParamOptional = v; }

    // Index -1: default, 0: queried, 1: changed. Any other index reads the default and
    // writes nothing.
    QString GetParamValue(int AiIndex) const;
    void SetParamValue(int AiIndex, const QString &AsValue);

    QString sParamDef() const { return GetParamValue(-1); }
    QString sParamQueried() const { return GetParamValue(0); }
    QString sParamChanged() const { return GetParamValue(1); }

    // Which of the three is the parameter's value now, the one shown and written (index as in
    // GetParamValue): the default until the module's value is read, then the value read, the
    // value entered once the user enters one, the value read again after a new reply or a
    // refused write. Storing a value does not change it. Other indexes are ignored.
    int iCurrent() const { return FiCurrent; }
    void SetiCurrent(int AiIndex);
    QString sParamValue() const { return GetParamValue(FiCurrent); }
    // The user's value: stored as the changed value, and the parameter's value from now on.
    void EnterValue(const QString &AsValue);

private:
    QString FsParamOwnCmd;
    QString FsParamType;
    QString FsParamName;
    QString FsParamCaption;
    QString FsParamHint;
    QString FsParamOptional;
    QString FsParamDef;
    QString FsParamQueried;
    QString FsParamChanged;
    int FiCurrent = -1;
};

class TOdrParams
{
public:
    TOdrParam *Add();
    TOdrParam *GetItem(int AiIndex) const { return FItems.at(size_t(AiIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

    // Splits the value text by position (SplitValues) and assigns value i to parameter i (index
    // as in SetParamValue); parameters beyond the values keep theirs, values beyond the
    // parameters are dropped.
    void SetParamsValues(int AiIndex, const QString &AsValues);
    void SetsParamsDef(const QString &AsValues) { SetParamsValues(-1, AsValues); }
    void SetsParamsQueried(const QString &AsValues) { SetParamsValues(0, AsValues); }
    void SetsParamsChanged(const QString &AsValues) { SetParamsValues(1, AsValues); }
    // Makes value AiIndex the current one of every parameter.
    void SetCurrent(int AiIndex);

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};
