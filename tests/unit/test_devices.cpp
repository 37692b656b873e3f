/*
 * Tests for the TDevices registry and its TDevice entries. AddEx must refuse a malformed IP or MAC
 * and keep accepted text as given. Lookups by MAC or peer must return the first match. Selection
 * counts and captions must follow the checked devices, and Clear must free everything and expire
 * every life watch.
 */
#include "model/uDevice.h"

#include <gtest/gtest.h>

namespace {
TrSocketBinding Binding(const char *peer, uint16_t peerPort, int index = 0)
{
    return {QStringLiteral("10.1.0.1"), 48899, QString::fromLatin1(peer), peerPort, index};
}
const QString Ip = QStringLiteral("10.1.0.7");
const QString MacA = QStringLiteral("0A1B2C3D4E5F");
} // namespace

TEST(Devices, AddExValidatesIpAndMac)
{
    TDevices devs;
    // This MAC has eleven hex digits, the IP at 20 has three parts, and the MAC at 22 has dashes.
    // All are refused, and Count stays 0.
    EXPECT_EQ(devs.AddEx(Ip, QStringLiteral("n"), QStringLiteral("0A1B2C3D4E5"), QStringLiteral("v"), Binding("1.1.1.1", 1)),
              nullptr);
    EXPECT_EQ(devs.AddEx(QStringLiteral("10.1.0"), QStringLiteral("n"), MacA, QStringLiteral("v"), Binding("1.1.1.1", 1)),
              nullptr);
    EXPECT_EQ(devs.AddEx(Ip, QStringLiteral("n"), QStringLiteral("0A-1B-2C-3D-4E-5F"), QStringLiteral("v"),
                         Binding("1.1.1.1", 1)),
              nullptr);
    EXPECT_EQ(devs.Count(), 0);

    // The padded name and lowercase MAC come back unchanged, so AddEx neither trims nor
    // upper-cases them.
    TDevice *d = devs.AddEx(Ip, QStringLiteral(" Name "), QStringLiteral("0a1b2c3d4e5f"), QStringLiteral("V1"),
                            Binding("10.1.0.7", 5000, 1));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DsName(), QStringLiteral(" Name "));
    EXPECT_EQ(d->DsMac(), QStringLiteral("0a1b2c3d4e5f"));
    EXPECT_FALSE(d->DbChecked());
    EXPECT_EQ(d->BindIP(), QStringLiteral("10.1.0.1"));
    EXPECT_EQ(d->BindPort(), 48899);
    EXPECT_EQ(d->BindPeerIP(), QStringLiteral("10.1.0.7"));
    EXPECT_EQ(d->BindPeerPort(), 5000);
    EXPECT_EQ(d->BindIndex(), 1);
}

TEST(Devices, LookupsReturnTheFirstMatch)
{
    TDevices devs;
    TDevice *first = devs.AddEx(Ip, QStringLiteral("a"), MacA, QStringLiteral("v"), Binding("10.1.0.7", 48899));
    TDevice *second = devs.AddEx(Ip, QStringLiteral("b"), MacA, QStringLiteral("v"), Binding("10.1.0.7", 5000));
    EXPECT_EQ(devs.Count(), 2);
    EXPECT_EQ(devs.GetDevByMac(MacA), first);
    // The lowercase copy of MacA finds nothing, so the MAC lookup is case-sensitive.
    EXPECT_EQ(devs.GetDevByMac(MacA.toLower()), nullptr);
    // Both devices share the peer IP; only peer port 5000 picks the second, and 5001 or another IP
    // finds none.
    EXPECT_EQ(devs.GetDevByPeer(Binding("10.1.0.7", 5000)), second);
    EXPECT_EQ(devs.GetDevByPeer(Binding("10.1.0.7", 5001)), nullptr);
    EXPECT_EQ(devs.GetDevByPeer(Binding("10.1.0.8", 48899)), nullptr);
}

TEST(Devices, SelectionAndCaptions)
{
    TDevices devs;
    const QString effect = QStringLiteral(",Operation effect all selected devices.please reboot after operate");
    EXPECT_EQ(TDevices::GetDevsRowCaption(devs), QStringLiteral("Devices Selected number : 0 ") + effect);
    EXPECT_EQ(devs.GetSelectedItem(0), nullptr);

    const char *macs[] = {"AAAAAAAAAAAA", "BBBBBBBBBBBB", "CCCCCCCCCCCC"};
    for (const char *m : macs)
        devs.AddEx(Ip, QStringLiteral("n"), QString::fromLatin1(m), QStringLiteral("v"), Binding("10.1.0.7", 1));
    // Adding devices checks none of them, so there is still no selected item.
    EXPECT_EQ(devs.GetSelectedItem(0), nullptr);

    devs.GetItem(0)->SetDbChecked(true);
    EXPECT_EQ(TDevices::GetDevsRowCaption(devs),
              QStringLiteral("Devices Selected number : 1  [ AAAAAAAAAAAA ]") + effect);
    devs.GetItem(2)->SetDbChecked(true);
    EXPECT_EQ(devs.SelectedCount(), 2);
    // The index counts only checked devices: with items 0 and 2 checked, selected index 1 is item
    // 2.
    EXPECT_EQ(devs.GetSelectedItem(1), devs.GetItem(2));
    EXPECT_EQ(devs.GetSelectedItem(2), nullptr);
    devs.GetItem(1)->SetDbChecked(true);
    // With more than one selected, the caption shows the first and last checked MACs joined by
    // "..".
    EXPECT_EQ(TDevices::GetDevsRowCaption(devs),
              QStringLiteral("Devices Selected number : 3  [ AAAAAAAAAAAA .. CCCCCCCCCCCC ]") + effect);

    EXPECT_EQ(TDevices::GetDevsRowName(devs), QStringLiteral("cxGrid_Devs_SelectedCount"));
    EXPECT_EQ(TDevice::GetDevRowName(QString()), QStringLiteral("cxGrid_Dev_Dev"));
    EXPECT_EQ(TDevice::GetDevRowName(MacA), QStringLiteral("cxGrid_Dev_Dev"));
    EXPECT_EQ(TDevice::GetDevRowCaption(QString()), QStringLiteral("Params request from the device : "));
    EXPECT_EQ(TDevice::GetDevRowCaption(MacA), QStringLiteral("Params request from the device[ 0A1B2C3D4E5F ] : "));
}

TEST(Devices, CaptionKeepsPercentSignsOfMacsLiterally)
{
    TDevices devs;
    TDevice *d = devs.Add();
    d->SetDsMac(QStringLiteral("%1%2"));
    d->SetDbChecked(true);
    // The caption must show the MAC's percent signs as they are, not replace them with other text.
    EXPECT_TRUE(TDevices::GetDevsRowCaption(devs).contains(QStringLiteral("[ %1%2 ]")));
}

TEST(Devices, ClearFreesDevicesAndExpiresWatches)
{
    TDevices devs;
    TDevice *d = devs.Add();
    const auto devWatch = d->LifeWatch();
    const auto ordersWatch = d->Orders().LifeWatch();
    const auto registryWatch = devs.LifeWatch();
    devs.Clear();
    EXPECT_TRUE(devWatch.expired());
    EXPECT_TRUE(ordersWatch.expired());
    // The registry's own watch expires too, although devs is still alive.
    EXPECT_TRUE(registryWatch.expired());
    EXPECT_EQ(devs.Count(), 0);
}
