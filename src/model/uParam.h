#pragma once
// A command's parameters with their catalogue attributes and their default, queried and
// changed values.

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
};

class TOdrParams
{
public:
    TOdrParam *Add();
    TOdrParam *GetItem(int AiIndex) const { return FItems.at(size_t(AiIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

    // Splits the comma text and assigns piece i to parameter i (index as in SetParamValue);
    // parameters beyond the pieces keep their values, pieces beyond the parameters are dropped.
    void SetParamsValues(int AiIndex, const QString &AsValues);
    void SetsParamsDef(const QString &AsValues) { SetParamsValues(-1, AsValues); }
    void SetsParamsQueried(const QString &AsValues) { SetParamsValues(0, AsValues); }
    void SetsParamsChanged(const QString &AsValues) { SetParamsValues(1, AsValues); }

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};
