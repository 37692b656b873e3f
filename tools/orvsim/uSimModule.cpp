/*
 * Answers AT commands for one simulated module without doing any input or output itself. Answer
 * strips the line ends, drops blank and muted commands, and passes the body to Execute. Execute
 * handles plain AT, splits the text after "AT+" into word and value, and tries Manage's built-in
 * words before the catalogue's query and save replies. Three pieces of state carry across calls:
 * FValues holds saved values per command word, FbEcho is switched by AT+E, and FiReplyCount paces
 * the junk lines. TakeCommands is static and cuts a receive buffer into the pieces Answer expects.
 */
#include "uSimModule.h"
#include "uSimText.h"

namespace {

const QByteArray ReplyOk = "OK\r\n";
// Error codes in the style of such modules: -1 malformed, -2 unknown command, -4 bad value.
const QByteArray ReplyBadFormat = "+ERR=-1\r\n";
const QByteArray ReplyUnknownCmd = "+ERR=-2\r\n";
const QByteArray ReplyBadValue = "+ERR=-4\r\n";
// Control characters, a bracket and bytes above 0x7F: nothing a reply parser can take for a reply.
const QByteArray GarbageLine = "~\x01\x02junk[\x7F\xFE]~\r\n";
const QByteArray HighBytes = "\xB5\xE9";

// CR and LF each end a command on their own, so a CR LF pair yields two pieces, and the lone LF is
// dropped later as a blank command.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

TSimModule::TSimModule(const TrModuleSpec &ASpec, const TSimCatalogue &ACatalogue)
    : FSpec(ASpec), FCatalogue(ACatalogue), FbEcho(ASpec.Faults.bEcho) {}

// For example, the buffer "AT\r\nAT+E" yields "AT\r" and "\n" and keeps "AT+E".
QList<QByteArray> TSimModule::TakeCommands(QByteArray &ABuffer) {
  QList<QByteArray> commands;
  qsizetype start = 0;
  for (qsizetype i = 0; i < ABuffer.size(); ++i) {
    if (IsLineEnd(ABuffer.at(i))) {
      commands.append(ABuffer.mid(start, i + 1 - start));
      start = i + 1;
    }
  }
  // Only the consumed front is removed, so a command still missing its terminator waits for the
  // next read.
  ABuffer.remove(0, start);
  return commands;
}

TrSimAnswer TSimModule::Answer(const QByteArray &AsCommand) {
  // With CR LF line ends the LF opens the next piece; it belongs to no command.
  qsizetype from = 0;
  while (from < AsCommand.size() && IsLineEnd(AsCommand.at(from)))
    ++from;
  const QByteArray text = AsCommand.mid(from);
  // A piece that is only line ends, such as the LF of a CR LF pair, leaves body empty and gets no
  // answer.
  QByteArray body = text;
  while (!body.isEmpty() && IsLineEnd(body.back()))
    body.chop(1);
  TrSimAnswer answer;
  // A muted query is heard (the trace shows it) and never answered, not even by its echo.
  if (body.isEmpty() || (!FSpec.Faults.sMute.isEmpty() && body == "AT+" + FSpec.Faults.sMute))
    return answer;

  // Because this is read before Execute runs, AT+E=OFF is still echoed and AT+E=ON is not.
  const bool bEcho = FbEcho;  // the echo state the command arrived in
  const QByteArray reply = Execute(body, answer.bLeaveConfig);
  // The counter advances on every answered command, so with the fault on, replies 0, 2, 4 and so
  // on get the junk line ahead of the echo.
  if (FSpec.Faults.bGarbage && FiReplyCount % 2 == 0)
    answer.Bytes += GarbageLine;
  ++FiReplyCount;
  if (bEcho)
    answer.Bytes += text + "\r\n";
  answer.Bytes += reply;
  return answer;
}

QByteArray TSimModule::Execute(const QByteArray &AsBody, bool &AbLeaveConfig) {
  // Case is ignored for "AT" and the "AT+" prefix, but the word after it is compared as written.
  if (AsBody.toUpper() == "AT")
    return ReplyOk;
  if (AsBody.left(3).toUpper() != "AT+")
    return ReplyBadFormat;
  const QByteArray rest = AsBody.mid(3);
  // The split is at the first '=', so "AT+E=" carries an empty value and the value itself may
  // contain further '='.
  const qsizetype eq = rest.indexOf('=');
  const bool bHasValue = eq >= 0;
  const QByteArray word = bHasValue ? rest.left(eq) : rest;
  const QByteArray value = bHasValue ? rest.mid(eq + 1) : QByteArray();

  bool bKnown = false;
  // The management words are checked first, so a catalogue entry with the same word is never
  // reached.
  const QByteArray managed = Manage(word, bHasValue, value, AbLeaveConfig, bKnown);
  if (bKnown)
    return managed;
  const TrSimCmd *cmd = FCatalogue.FindCmd(word);
  if (!cmd)
    return ReplyUnknownCmd;
  return bHasValue ? SaveReply(*cmd, value) : QueryReply(*cmd);
}

QByteArray TSimModule::Manage(const QByteArray &AsWord, bool AbHasValue, const QByteArray &AsValue,
                              bool &AbLeaveConfig, bool &AbKnown) {
  // AbKnown stays true for every path below except a word outside the management set.
  AbKnown = true;
  if (AsWord == "E") {
    if (!AbHasValue)
      return FbEcho ? "+E:ON\r\n" : "+E:OFF\r\n";
    if (AsValue != "ON" && AsValue != "OFF")
      return ReplyBadValue;
    FbEcho = AsValue == "ON";
    return ReplyOk;
  }
  // The remaining management commands take no value.
  const bool bManaged = AsWord == "S" || AsWord == "Z" || AsWord == "CLEAR" || AsWord == "RELD" ||
                        AsWord == "VER" || AsWord == "MAC" || AsWord == "ENTM";
  if (!bManaged) {
    AbKnown = false;
    return {};
  }
  // For example, "AT+VER=1" is a bad value.
  if (AbHasValue)
    return ReplyBadValue;
  if (AsWord == "VER")
    return "+VER:" + Version() + "\r\n";
  if (AsWord == "MAC")
    return "+MAC:" + FSpec.sMac + "\r\n";
  // Only saved values are dropped; the echo state stays as it is.
  if (AsWord == "CLEAR" || AsWord == "RELD")
    RestoreDefaults();
  AbLeaveConfig = AsWord == "ENTM";
  return ReplyOk;  // AT+S and AT+Z: values are kept as they are
}

QByteArray TSimModule::QueryReply(const TrSimCmd &ACmd) const {
  // A command without parameters always answers OK to a query.
  if (ACmd.Params.isEmpty())
    return "+" + ACmd.sWord + ":OK\r\n";
  QList<QByteArray> values;
  // Saved values win; otherwise each parameter's catalogue default is shown, in parameter order.
  const auto it = FValues.constFind(ACmd.sWord);
  if (it != FValues.constEnd()) {
    values = *it;
  } else {
    for (const TrSimParam &param : ACmd.Params)
      values.append(param.sDef);
  }
  return "+" + ACmd.sWord + ":" + values.join(',') + "\r\n";
}

QByteArray TSimModule::SaveReply(const TrSimCmd &ACmd, const QByteArray &AsValue) {
  const QList<QByteArray> values = SplitOutsideQuotes(AsValue);
  // The value count must match the parameter count exactly, and a refused word is rejected even
  // when its values are valid.
  if (values.size() != ACmd.Params.size() || ACmd.sWord == FSpec.Faults.sRefuse)
    return ReplyBadValue;
  for (qsizetype i = 0; i < values.size(); ++i) {
    if (!ACmd.Params.at(i).IsAccepted(values.at(i)))
      return ReplyBadValue;
  }
  // An ignored word answers OK but stores nothing, so a later query still shows the earlier or
  // default values.
  if (ACmd.sWord != FSpec.Faults.sIgnore)
    FValues.insert(ACmd.sWord, values);
  return ReplyOk;
}

// Later queries show the catalogue defaults again.
void TSimModule::RestoreDefaults() { FValues.clear(); }

QByteArray TSimModule::Name() const {
  return FSpec.Faults.bHighBytes ? FSpec.sName + HighBytes : FSpec.sName;
}

QByteArray TSimModule::Version() const {
  return FSpec.Faults.bHighBytes ? FSpec.sVer + HighBytes : FSpec.sVer;
}

QByteArray TSimModule::SearchReply(const QByteArray &AsWord) const {
  const QByteArray fields = FSpec.sIp + "," + Name() + "," + FSpec.sMac + "," + Version();
  return FSpec.bWordPrefix ? AsWord + fields : fields;
}
