// FilePath: file names as the file system has them.
//
// Linux file names are bytes, not text. Paths travel through the application as QString, and a
// name that is not valid UTF-8 must survive that trip unchanged: fromBytes() decodes UTF-8 and
// keeps every byte that is not part of a valid UTF-8 sequence as the lone low surrogate
// U+DC00 + byte (U+DC80–U+DCFF), which no valid UTF-8 decodes to; toBytes() turns such a
// surrogate back into its byte. So toBytes(fromBytes(b)) == b for every byte string b, and two
// different names never share a QString.
//
// Every system call on a path takes toBytes(path), never QFile::encodeName (which would write
// U+FFFD's bytes and reach another file). displayText() is what a person sees: each kept byte
// shown as U+FFFD.
//
// Thread: any; pure functions.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace FilePath {

QString fromBytes(QByteArrayView bytes);
QByteArray toBytes(QStringView path);
QString displayText(QStringView path);
// True when the path holds a byte kept by fromBytes (its name is not valid UTF-8).
bool hasRawBytes(QStringView path);

} // namespace FilePath
