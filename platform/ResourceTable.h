// The program's resources as plain data: dialog templates (tables of controls in template
// order, positions in dialog units), the string table and the icons. The tables themselves
// live with the game in resources/, which hands them to the application object; the layer only
// looks them up by number.
#pragma once

#include <cstddef>

#include "AfxTypes.h"

enum class ControlKind {
    PushButton,
    DefPushButton,
    GroupBox,
    AutoRadioButton,
    LeftText,
    Edit,
    ComboBox,  // an edit field with a drop-down list
    ListBox,
    Icon,
    // An area of the window's own painting that Tab reaches: it draws nothing, lets clicks through
    // to the window, and hands its keys to the dialog (CDialog::OnAreaKey). Its text names it to
    // assistive technology, which reads it as a table of cells (CDialog::GetAreaTable).
    FocusArea,
    // A line of text the window draws itself, such as its status line: it draws nothing and lets
    // clicks through; the dialog sets the line (SetWindowText), which assistive technology reads
    // and hears of as it changes. Its text names it.
    StatusText
};

// Control styles that the layer acts on.
enum ControlStyle : UINT {
    CS_NONE = 0,
    CS_DISABLED = 1u << 0,  // created disabled
    CS_GROUP = 1u << 1,     // starts a group (ends the radio group before it)
    CS_TABSTOP = 1u << 2,   // reached by Tab
    CS_BORDER = 1u << 3,
    CS_VSCROLL = 1u << 4,
    CS_AUTOHSCROLL = 1u << 5,
    CS_NOTIFY = 1u << 6,  // a list that reports clicks
};

struct DialogItem {
    ControlKind kind;
    int id;            // control number, or -1 for a control without one
    const char* text;  // caption, or the icon's number as text for an icon
    int x, y, cx, cy;  // dialog units
    UINT style;
};

struct DialogTemplate {
    UINT id;
    const char* caption;
    int x, y, cx, cy;  // dialog units
    const DialogItem* items;
    std::size_t count;
};

struct StringResource {
    UINT id;
    const char* text;
};

// An icon: one square picture per size, each as XPM lines.
struct IconResource {
    UINT id;
    const char* const* xpm32;
    const char* const* xpm16;
};

// The version record of the program file.
struct VersionResource {
    const char* fileVersion;
    const char* fileDescription;
    const char* internalName;
    const char* originalFilename;
    const char* productName;
    const char* productVersion;
    UINT languageId;  // the record's language, as a Windows language number (0x0409: US English)
    UINT codePage;    // the code page of its texts (1200: Unicode)
};

struct ResourceTable {
    const DialogTemplate* const* dialogs;
    std::size_t dialogCount;
    const StringResource* strings;
    std::size_t stringCount;
    const IconResource* const* icons;
    std::size_t iconCount;
    const VersionResource* version;
    // The name (without ".desktop") of the desktop entry that starts the program; the desktop
    // matches the running window to its menu entry and task bar icon by it.
    const char* desktopEntry;
};

// The tables every lookup reads; the application object sets them as it is made.
void AfxSetResources(const ResourceTable* pResources);
const ResourceTable* AfxGetResources();

// Each answers nullptr while no tables are set or none has the number.
const DialogTemplate* FindResourceDialog(UINT nID);
const char* FindResourceString(UINT nID);
HICON FindResourceIcon(UINT nID);
