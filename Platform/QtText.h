// Texts to and from Qt's strings: the bytes are UTF-8 on both sides, so nothing is lost.
#pragma once

#include <QString>

#include "Platform/Text.h"

inline QString ToQString(const Text& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline Text ToText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return Text(bytes.constData(), static_cast<size_t>(bytes.size()));
}
