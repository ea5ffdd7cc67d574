// Numbers of the program's dialogs, controls, strings, icons and menu commands.
#pragma once

// Ties the entries of the resource tables to the code that refers to them by number, so control
// numbers have to differ within one dialog.
#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_MAIN 102
#define IDS_SOCKETS_FAILED 103
#define IDS_RANDOM_FLEET_MENU 104
#define IDI_APP 128

// Both leave the low four bits clear, as Windows requires of commands in a system menu.
#define IDM_ABOUT 0x0010
#define IDM_RANDOM_FLEET 0x0020

#define IDC_ROLE_GROUP 1000
#define IDC_CLIENT 1001
#define IDC_SERVER 1002
#define IDC_SERVER_LABEL 1003
#define IDC_SERVER_NAME 1004
#define IDC_PORT_LABEL 1005
#define IDC_PORT 1006
#define IDC_CONNECT 1007
#define IDC_DISCONNECT 1008
#define IDC_MESSAGE_LABEL 1009
#define IDC_MESSAGE 1010
#define IDC_SEND 1011
#define IDC_SENT 1012
#define IDC_CLOSE 1014
#define IDC_FIRE 1026
#define IDC_TARGET 1027
#define IDC_TARGET_LABEL 1029
#define IDC_FIRE_GROUP 1030
#define IDC_CONNECTION_GROUP 1032
