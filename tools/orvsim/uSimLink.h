#pragma once
// A module's own interface, as a module in upgrade mode sees it: its IPv4 address is removed
// and added through rtnetlink, and its BOOTP datagrams travel as raw IPv4 frames on a packet
// socket. Only a packet socket sends from 0.0.0.0 whatever other addresses the namespace holds
// (a UDP socket bound to the device takes one of them as its source), and it receives the
// broadcast reply whatever reverse-path filtering says.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <cstdint>

struct TrSimIf {
  int iIndex = 0;
  int iPrefix = 0;  // of the module's address on it
};

// Finds the interface AsIfName and the prefix length of AAddress on it.
bool FindSimIf(const QByteArray &AsIfName, const QHostAddress &AAddress, TrSimIf &AIf, QString &AsError);

// Adds (AbAdd) or removes AAddress/AiPrefix on the interface AiIfIndex. Adding one that is
// there already counts as done, as a module on a LAN takes an address another device holds, and
// sets *AbExisted: the address may be another module's, so its taker must not remove it.
// Removing one that is gone counts as done.
bool ChangeIfAddress(bool AbAdd, int AiIfIndex, const QHostAddress &AAddress, int AiPrefix, QString &AsError,
                     bool *AbExisted = nullptr);

// Removing an interface's first address in a subnet removes the others of that subnet too,
// unless the kernel promotes one of them: other modules' addresses on the interface must stay.
bool PromoteSecondaries(const QByteArray &AsIfName, QString &AsError);

// Sends on AiFd's device only, as a module without an address does.
bool BindToDevice(int AiFd, const QByteArray &AsIfName, QString &AsError);

struct TrRawUdp {
  QHostAddress Source;
  uint16_t iSourcePort = 0;
  QByteArray Payload;
};

class TSimRawLink {
public:
  TSimRawLink() = default;
  TSimRawLink(const TSimRawLink &) = delete;
  TSimRawLink &operator=(const TSimRawLink &) = delete;
  ~TSimRawLink();

  // A non-blocking packet socket on AiIfIndex that takes in only UDP datagrams to AiPort.
  bool Open(int AiIfIndex, uint16_t AiPort, QString &AsError);
  void Close();
  int Fd() const { return FiFd; }

  // APayload from 0.0.0.0:AiSourcePort to 255.255.255.255:AiDestPort, as an Ethernet broadcast.
  bool Broadcast(uint16_t AiSourcePort, uint16_t AiDestPort, const QByteArray &APayload, QString &AsError);

  // The next received datagram; false when none is waiting. Frames that are no whole UDP
  // datagram to the port (or this host's own) come back with an empty source.
  bool Read(TrRawUdp &ADatagram);

private:
  int FiFd = -1;
  int FiIfIndex = 0;
  uint16_t FiPort = 0;
};
