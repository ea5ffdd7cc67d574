// The program's resources: the About box and main window templates, the string table,
// the application icon and the version record.
#include <iterator>

#include "Resources.h"

#include "AppIcon.h"
#include "resource.h"

namespace {

using K = ControlKind;

constexpr DialogItem kAboutItems[] = {
    {K::Icon, -1, "128", 11, 17, 21, 20, CS_NONE},
    {K::LeftText, -1, "Gra w fenrak ver 0.1", 55, 11, 62, 8, CS_GROUP},
    {K::DefPushButton, IDOK, "OK", 201, 28, 50, 14, CS_GROUP | CS_TABSTOP},
};

constexpr DialogTemplate kAbout = {IDD_ABOUT,   "About Quirnel",       0, 0, 291, 77,
                                   kAboutItems, std::size(kAboutItems)};

constexpr UINT kEdit = CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP;

// In template order, which is also the tab order: the way a player goes, from the role and the
// address over the two boards to the shot, then the chat and Zamknij. The boards are areas of the
// window's own painting that Tab reaches for the keyboard's cell cursor, named by their captions; the
// status line is the window's painting too, held for screen readers in the Info frame. A static
// text right before a field names it to screen readers, so the target's label stands before it.
constexpr DialogItem kMainItems[] = {
    {K::GroupBox, IDC_ROLE_GROUP, "Typ quirnel", 7, 3, 61, 41, CS_NONE},
    {K::AutoRadioButton, IDC_CLIENT, "&Klient", 15, 16, 33, 10, CS_GROUP | CS_TABSTOP},
    {K::AutoRadioButton, IDC_SERVER, "&Serwer", 15, 31, 38, 10, CS_TABSTOP},
    {K::LeftText, IDC_SERVER_LABEL, "Nazwa serwera:", 77, 18, 52, 8, CS_GROUP},
    {K::ComboBox, IDC_SERVER_NAME, "", 141, 13, 121, 13, CS_AUTOHSCROLL | CS_TABSTOP},
    {K::LeftText, IDC_PORT_LABEL, "Port serwera:", 87, 35, 42, 8, CS_GROUP},
    {K::Edit, IDC_PORT, "", 141, 30, 57, 13, kEdit},
    {K::PushButton, IDC_CONNECT, "&Polacz", 104, 50, 50, 14, CS_TABSTOP},
    {K::PushButton, IDC_DISCONNECT, "&Rozlacz", 186, 50, 50, 14, CS_TABSTOP},
    {K::GroupBox, IDC_CONNECTION_GROUP, "", 71, 3, 197, 66, CS_NONE},
    {K::GroupBox, -1, "Plansza", 9, 77, 574, 232, CS_NONE},
    {K::FocusArea, IDC_OWN_BOARD, "Obszar dzialania twojej floty", 67, 98, 200, 185,
     CS_DISABLED | CS_TABSTOP},
    {K::FocusArea, IDC_ENEMY_BOARD, "Obszar dzialania floty przeciwnika", 333, 98, 200, 185,
     CS_DISABLED | CS_TABSTOP},
    {K::LeftText, IDC_TARGET_LABEL, "Oddales strzal na pole:", 447, 322, 72, 8, CS_DISABLED},
    {K::Edit, IDC_TARGET, "", 529, 319, 40, 14, CS_DISABLED | kEdit},
    {K::PushButton, IDC_FIRE, "S&trzal", 387, 322, 50, 14, CS_DISABLED | CS_TABSTOP},
    {K::GroupBox, IDC_FIRE_GROUP, "Laduj i wystrzel", 377, 311, 205, 31, CS_DISABLED},
    {K::LeftText, IDC_MESSAGE_LABEL, "Komunikat:", 277, 16, 36, 8, CS_DISABLED | CS_GROUP},
    {K::Edit, IDC_MESSAGE, "", 316, 15, 206, 14, CS_DISABLED | kEdit},
    {K::PushButton, IDC_SEND, "&Wyslij", 533, 15, 50, 14, CS_DISABLED | CS_TABSTOP},
    {K::LeftText, -1, "Wyslane:", 282, 29, 30, 8, CS_GROUP},
    {K::ListBox, IDC_SENT, "", 315, 31, 267, 33, CS_BORDER | CS_VSCROLL | CS_NOTIFY | CS_TABSTOP},
    {K::GroupBox, -1, "", 273, 3, 314, 66, CS_NONE},
    {K::PushButton, IDC_CLOSE, "&Zamknij", 12, 50, 49, 14, CS_TABSTOP},
    {K::GroupBox, -1, "Info", 9, 311, 359, 31, CS_NONE},
    {K::StatusText, IDC_INFO, "Info", 31, 321, 334, 12, CS_NONE},
};

constexpr DialogTemplate kMain = {IDD_MAIN, "Quirnel", 0, 0, 590, 350, kMainItems, std::size(kMainItems)};

constexpr const DialogTemplate* kDialogs[] = {&kAbout, &kMain};

constexpr StringResource kStrings[] = {
    {IDS_ABOUT_MENU, "&About Fenrak..."},
    {IDS_SOCKETS_FAILED, "Windows sockets initialization failed."},
    {IDS_RANDOM_FLEET_MENU, "Rozstaw &losowo\tCtrl+L"},
    {IDS_PORT_MAPPING_MENU, "Otwieraj port na &routerze"},
    {IDS_PLAY_AGAIN_MENU, "Graj &dalej po kazdej grze"},
    {IDS_SCORES_MENU, "&Wyniki..."},
    {IDS_SOUNDS_MENU, "D&zwieki"},
};

constexpr IconResource kAppIcon = {IDI_APP, kAppIcon32, kAppIcon16};
constexpr const IconResource* kIcons[] = {&kAppIcon};

constexpr UINT kUsEnglish = 0x0409;
constexpr UINT kUnicode = 1200;
constexpr VersionResource kVersion = {
    "1.0.0.1",
    "Quirnel MFC Application",
    "Quirnel",
    "Quirnel.EXE",
    "Quirnel Application",
    "1.0.0.1",
    kUsEnglish,
    kUnicode,
};

}  // namespace

const ResourceTable kAppResources = {
    kDialogs, std::size(kDialogs), kStrings,  std::size(kStrings),
    kIcons,   std::size(kIcons),   &kVersion, QUIRNEL_APP_ID,
};
