#pragma once
// What the upgrade procedure's tests start from: a directory of their own with a firmware file
// ("fw.bin": the tag "ORV1" and 5000 bytes of image), and an upgrade server that records what it
// is asked to do.

#include "recording_subject.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class FwUpFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        firmware = WriteFile(QStringLiteral("fw.bin"), QByteArray("ORV1") + QByteArray(5000, 'x'));
    }

    // A registered procedure and its subject hold each other, as the server and its dialogs do
    // until a dialog closes.
    void TearDown() override { subject->Observers.clear(); }

    // Writes AData to the file AsName in the test's directory; returns its path.
    QString WriteFile(const QString &AsName, const QByteArray &AData)
    {
        QFile f(dir.filePath(AsName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        return f.fileName();
    }

    QTemporaryDir dir;
    std::shared_ptr<TRecordingSubject> subject = std::make_shared<TRecordingSubject>();
    QString firmware;
};
