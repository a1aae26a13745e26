// Small helpers every window uses while it builds its controls: a control carries its component
// name as its objectName (tests and the error display find it by that name), and texts cross
// from UTF-8 std::string to QString in one place.
#pragma once

#include <QString>

#include <string>

namespace narvo {

// Names the widget and hands it back, so a control is made, named and placed in one expression.
template <class W> W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

inline QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

} // namespace narvo
