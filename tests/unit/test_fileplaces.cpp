// Where Cfg.ini and Language.ini are kept, and which command catalogue is opened.

#include "settings/uFilePlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace {

// A temporary home whose XDG directories the test sets, and a working directory inside it; both
// are put back afterwards.
class FilePlacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
            FSaved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("XDG_CONFIG_HOME", Path("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", Path("data").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (Path("local-share") + QLatin1Char(':') + Path("share")).toLocal8Bit());
        FsOldDir = QDir::currentPath();
        QDir().mkpath(Path("work"));
        QDir::setCurrent(Path("work"));
    }
    void TearDown() override
    {
        QDir::setCurrent(FsOldDir);
        for (const TSaved &s : FSaved) {
            if (s.bSet)
                qputenv(s.sName, s.Value);
            else
                qunsetenv(s.sName);
        }
    }
    QString Path(const char *ARel) const { return QFileInfo(FHome.filePath(QString::fromUtf8(ARel))).absoluteFilePath(); }
    QString PutCatalogue(const char *ADir) const
    {
        QDir().mkpath(Path(ADir));
        const QString path = Path(ADir) + QStringLiteral("/VozIzed.db");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    struct TSaved
    {
        const char *sName;
        QByteArray Value;
        bool bSet;
    };
    QTemporaryDir FHome;
    QString FsOldDir;
    std::vector<TSaved> FSaved;
};

TEST_F(FilePlacesTest, SettingsStayBesideAWritableExecutableElseGoToTheUsersConfigDirectory)
{
    const QString userDir = Path("config") + QStringLiteral("/orvcfg");
    QDir().mkpath(Path("portable"));
    EXPECT_EQ(GetSettingsDir(Path("portable")), QFileInfo(Path("portable")).canonicalFilePath());
    EXPECT_FALSE(QFileInfo::exists(userDir)); // nothing is created when it is not chosen

    // An installed program keeps them in the user's directory, even where root could write.
    EXPECT_EQ(GetSettingsDir(QStringLiteral("/usr/bin")), userDir);
    EXPECT_TRUE(QFileInfo(userDir).isDir());
    EXPECT_EQ(GetSettingsDir(Path("gone")), userDir);

    if (geteuid() != 0) { // root writes anywhere
        QDir().mkpath(Path("readonly"));
        QFile::setPermissions(Path("readonly"), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(GetSettingsDir(Path("readonly")), userDir);
    }
}

TEST_F(FilePlacesTest, TheCatalogueComesFromTheWorkingDirectoryThenTheUsersThenTheSystemsDataDirectories)
{
    // Nowhere: the bare name, so that the error names the working directory's file.
    EXPECT_EQ(FindCatalogue(), QStringLiteral("VozIzed.db"));

    const QString system = PutCatalogue("share/orvcfg");
    EXPECT_EQ(FindCatalogue(), system);
    const QString earlierSystem = PutCatalogue("local-share/orvcfg");
    EXPECT_EQ(FindCatalogue(), earlierSystem);
    const QString user = PutCatalogue("data/orvcfg");
    EXPECT_EQ(FindCatalogue(), user);
    PutCatalogue("work");
    EXPECT_EQ(FindCatalogue(), QStringLiteral("VozIzed.db"));
}

} // namespace
