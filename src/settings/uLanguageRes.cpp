/*
 * Keeps the process-wide TLocalizer. A load parses Language.ini bytes with ParseLanguageIni and
 * clears the active language. SetActiveLanguage picks a section, and Translate copies that
 * section's texts for the keys of AllResStrings into a mutex-guarded hash that ResStr reads from
 * any thread. Saving writes the document back with English defaults added, unless the last file
 * load was partial.
 */
#include "settings/uLanguageRes.h"

#include "settings/uIniFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

bool TLocalizer::LoadFromResource()
{
    QFile f(QStringLiteral(":/lang/Language.ini"));
    const bool ok = f.open(QIODevice::ReadOnly);
    // An unreadable resource still resets the store, to an empty document, and returns false.
    LoadFromBytes(ok ? f.readAll() : QByteArray());
    return ok;
}

bool TLocalizer::LoadFromFile(const QString &AsFileName)
{
    bool whole = true;
    LoadFromBytes(ReadIniBytes(AsFileName, &whole));
    // Marked after LoadFromBytes, which clears the mark; swapping the two calls would lose it.
    if (!whole)
        FsReadInPart = AsFileName;
    // True for any existing regular file, also an empty one or one read only in part.
    return QFileInfo(AsFileName).isFile();
}

void TLocalizer::LoadFromBytes(const QByteArray &ABytes)
{
    FIni = ParseLanguageIni(ABytes);
    FiActiveIndex = -1;
    FsReadInPart.clear();
}

QByteArray TLocalizer::SaveToBytes() const
{
    // The English texts are completed with the default of each resource string they lack.
    TrLanguageIni ini = FIni;
    // Completion happens on the copy, so FIni keeps the section as loaded. Contains ignores letter
    // case, so a key present in another case keeps its text.
    for (const TResString *res : AllResStrings) {
        const QString key = QString::fromUtf8(res->sKey);
        if (!ini.Custom.Contains(key))
            ini.Custom.Set(key, QString::fromUtf8(res->sEnglish));
    }
    return WriteLanguageIni(ini);
}

bool TLocalizer::SaveToFile(const QString &AsFileName) const
{
    if (!FsReadInPart.isEmpty()) {
        qWarning().noquote() << IniReadInPartText(FsReadInPart);
        return false;
    }
    return WriteIniBytes(AsFileName, SaveToBytes());
}

int32_t TLocalizer::ActiveLanguage() const
{
    return FiActiveIndex >= 0 ? FIni.Languages[size_t(FiActiveIndex)].iLangId : 0;
}

void TLocalizer::SetActiveLanguage(int32_t AiLangId)
{
    FiActiveIndex = -1;
    // File order decides: when two sections match, only the earlier one is ever chosen.
    for (size_t i = 0; i < FIni.Languages.size(); ++i) {
        if (SameLanguage(FIni.Languages[i].iLangId, AiLangId)) {
            FiActiveIndex = int(i);
            return;
        }
    }
}

void TLocalizer::Translate()
{
    // Built outside the lock and moved in whole, so ResStr on another thread sees either the old
    // table or the new one, never a mix.
    QHash<QString, QString> applied;
    if (FiActiveIndex >= 0) {
        const TLangEntries &entries = FIni.Languages[size_t(FiActiveIndex)].Entries;
        for (const TResString *res : AllResStrings) {
            const QString key = QString::fromUtf8(res->sKey);
            // Keys the active language lacks stay out of the table, and ResStr falls back to the
            // English default for them; with no active language the table ends empty.
            if (entries.Contains(key))
                applied.insert(key, entries.Value(key));
        }
    }
    {
        const QMutexLocker lock(&FAppliedLock);
        FApplied = std::move(applied);
    }
    // A listener may remove itself or others while being told.
    const auto listeners = FListeners;
    // Listeners run after the mutex is released, so one may call GetResStr without blocking on the
    // lock.
    for (const auto &[id, listener] : listeners)
        listener();
}

int TLocalizer::AddTranslationListener(TTranslationListener AListener)
{
    const int id = FiNextListenerId++;
    FListeners.emplace_back(id, std::move(AListener));
    return id;
}

void TLocalizer::RemoveTranslationListener(int AiId)
{
    std::erase_if(FListeners, [AiId](const auto &entry) { return entry.first == AiId; });
}

bool TLocalizer::ActiveHasEntry(const QString &AsKey) const
{
    return FiActiveIndex >= 0 && FIni.Languages[size_t(FiActiveIndex)].Entries.Contains(AsKey);
}

QString TLocalizer::ActiveEntry(const QString &AsKey) const
{
    return FiActiveIndex >= 0 ? FIni.Languages[size_t(FiActiveIndex)].Entries.Value(AsKey) : QString();
}

std::optional<QString> TLocalizer::EnglishEntry(const QString &AsKey) const
{
    return FIni.Custom.Contains(AsKey) ? std::optional(FIni.Custom.Value(AsKey)) : std::nullopt;
}

void TLocalizer::AddActiveEntry(const QString &AsKey, const QString &AsText)
{
    if (FiActiveIndex >= 0)
        FIni.Languages[size_t(FiActiveIndex)].Entries.Set(AsKey, AsText);
}

QString TLocalizer::ResStr(const TResString &AResString) const
{
    {
        const QMutexLocker lock(&FAppliedLock);
        // The lookup is exact, letter case included, unlike TLangEntries; it finds what Translate
        // stored because both build the key from the same sKey.
        const auto it = FApplied.constFind(QString::fromUtf8(AResString.sKey));
        if (it != FApplied.cend())
            return *it;
    }
    return QString::fromUtf8(AResString.sEnglish);
}

TLocalizer &Localizer()
{
    static TLocalizer localizer;
    return localizer;
}

QString GetResStr(const TResString &AResString)
{
    return Localizer().ResStr(AResString);
}

QString GetLanguageIniPath(const QString &AsDir)
{
    return QDir(AsDir).filePath(QStringLiteral("Language.ini"));
}

void LoadTranslations(const QString &AsDir)
{
    const QString path = GetLanguageIniPath(AsDir);
    if (!QFileInfo::exists(path)) {
        // The built-in copy goes to disk only when no file exists, so an edited Language.ini is
        // never overwritten here.
        Localizer().LoadFromResource();
        Localizer().SaveToFile(path);
    }
    // When the directory takes no file, the built-in copy stays loaded.
    if (QFileInfo(path).isFile())
        Localizer().LoadFromFile(path);
}

bool SaveTranslations(const QString &AsDir)
{
    return Localizer().SaveToFile(GetLanguageIniPath(AsDir));
}
