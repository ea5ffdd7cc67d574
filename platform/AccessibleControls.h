// AccessibleControls: what assistive technology (a screen reader, over AT-SPI on Linux) reads of
// the dialogs beyond Qt's own: a dialog's window as a frame (the main window) or a dialog (a box
// with an owner), the template's radio buttons as radio buttons though the layer keeps their groups
// itself, focus areas as tables (FocusArea) and status lines as status bars (StatusText). Leaves
// every other control to Qt.
#pragma once

#include <QString>

class AccessibleControls {
public:
    // Once, before the first dialog is made; more calls change nothing.
    static void Install();
    // A caption as a screen reader should say it: "&Klient" is "Klient", "&&" one "&".
    static QString WithoutMnemonic(const QString& strCaption);
};
