/*
 * Holds each parameter's three values and the index of the current one. The list owns its
 * parameters and passes value text and the current index on to all of them.
 */
#include "model/uParam.h"

#include "support/uProFun.h"

#include <algorithm>

QString TOdrParam::GetParamValue(int AiIndex) const
{
    switch (AiIndex) {
    case 0:
        return FsParamQueried;
    case 1:
        return FsParamChanged;
    default:
        return FsParamDef;
    }
}

void TOdrParam::SetParamValue(int AiIndex, const QString &AsValue)
{
    switch (AiIndex) {
    case -1:
        FsParamDef = AsValue;
        break;
    case 0:
        FsParamQueried = AsValue;
        break;
    case 1:
        FsParamChanged = AsValue;
        break;
    default:
        break;
    }
}

void TOdrParam::SetiCurrent(int AiIndex)
{
    // An index outside -1..1, such as 2, leaves FiCurrent as it was.
    if (AiIndex >= -1 && AiIndex <= 1)
        FiCurrent = AiIndex;
}

void TOdrParam::EnterValue(const QString &AsValue)
{
    FsParamChanged = AsValue;
    FiCurrent = 1;
}

TOdrParam *TOdrParams::Add()
{
    // The parameter lives on the heap, so the returned pointer stays valid while later calls to
    // Add grow the vector, until Clear.
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

void TOdrParams::SetCurrent(int AiIndex)
{
    for (const auto &param : FItems)
        param->SetiCurrent(AiIndex);
}

void TOdrParams::SetParamsValues(int AiIndex, const QString &AsValues)
{
    // By position: an empty value between two commas is that parameter's value, never a reason
    // to move the following values forward.
    const QStringList pieces = SplitValues(AsValues);
    // With 4 pieces and 3 parameters, n is 3 and the fourth piece is ignored. With 2 pieces, the
    // third parameter keeps its value.
    const int n = std::min(int(pieces.size()), Count());
    for (int i = 0; i < n; ++i)
        FItems[size_t(i)]->SetParamValue(AiIndex, pieces[i]);
}
