#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Vonari {

// The PC's model text, as a user on the tablet would recognise the machine; "PC" when
// nothing better is known. Read once per process; later calls return the same text.
QString machineIdentity();

// The model text from the firmware description the system keeps: the first product name,
// version or family that says something, else the maker's name without its company suffix,
// else "PC".
QString readMachineIdentity();

// True when the text is one of the fillers firmware vendors leave in place of a value, or
// says nothing at all.
bool isPlaceholderWord(const QString& text);

// The text's ASCII letters and digits, letters lower-cased; everything else is dropped.
QByteArray normalizedKey(const QString& text);

// The maximal runs of ASCII letters and digits.
QStringList splitWords(const QString& text);

// The maker's name without the words that end company names ("Inc.", "Co., Ltd."); empty
// for a placeholder or a name made only of such words.
QString composeModelName(const QString& maker);

// The PC's host name in a readable form.
QString networkName();

// A host name without a trailing ".local" (case as written), with every "-" a blank.
QString readableHostName(QString hostName);

} // namespace Vonari
