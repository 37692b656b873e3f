#include "uLanguageRes.h"

QString GetResStr(const TResString &AResString)
{
    return QString::fromUtf8(AResString.sEnglish);
}
