#pragma once

#include <QAccessible>

class QObject;
class QString;

// What assistive clients (screen readers) see of our own controls: the
// window under the application title, though its caption is empty, and the
// map panel with each marker that shows as an accessible child, in stacking
// order, that tells its caption, its colour and its place on the screen and
// can be pressed as a click presses it, and whose change of colour, however
// it changed, reaches listening clients. A destroyed marker's child is invalid
// for good. Nothing of this exists until a client asks for it, so a board
// costs the same whether or not one is listening.
//
// The most markers a client is told of as the panel's children: the topmost
// of those that show. More than a 4K screen (3840 x 2160) holds of whole
// markers of the grid's size (50 x 30: 5,472), so only slivers of markers
// under others go untold; the AT-SPI bridge's children reply of as many
// takes some megabytes, where one of a million children takes 671 MB.
constexpr int kMostMarkerChildren = 8192;

// The factory that the program installs at its start with
// QAccessible::installFactory: an interface for a TForm or
// a TMarkerPanel, or none for any other object.
QAccessibleInterface *MakeAccessibleInterface(const QString &className, QObject *object);
