// Resource ids of the program.
#pragma once

// Icon, strings and menu commands
#define IDR_MAINFRAME 128
#define IDS_ABOUTBOX 101
#define IDP_SOCKETS_INIT_FAILED 103
#define IDM_ABOUTBOX 0x0010

// About box (template 100)
#define IDD_ABOUTBOX 100

// Main order window (template 102)
#define IDD_CARVELO_DIALOG 102
#define IDC_LIST_ORDER 1000
#define IDC_EDIT_NOTES 1054

// Search dialog (template 129)
#define IDD_SEARCH_DIALOG 129
#define IDC_LIST_SEARCH 1006

// Transmission dialog (template 130)
#define IDD_PLACEORDER_DIALOG 130
#define IDC_EDIT_BISYNC 1024
#define IDC_STATIC_STATUS 1050

// History dialog (template 145)
#define IDD_HISTORY_DIALOG 145
#define IDC_LIST_HISTORY 1000
#define IDC_TREE_HISTORY 1020

// Settings dialog (template 164)
#define IDD_SETTINGS_DIALOG 164
#define IDC_EDIT_HOST 1025
#define IDC_EDIT_PORT 1026
#define IDC_HOTKEY_SHOW 1032
#define IDC_EDIT_NUMBER 1033
#define IDC_COMBO_DEVICE 1034
#define IDC_RADIO_TCPIP 1035
#define IDC_RADIO_MODEM 1036
#define IDC_SPIN_PORT 1039
#define IDC_EDIT_USERNAME 1046
#define IDC_TIME_CUTOFF 1055
#define IDC_ADD_CUTOFF 1056
#define IDC_LIST_CUTOFF 1057
#define IDC_DEL_CUTOFF 1058
#define IDC_COLOR_NEWITEMS 1059
#define IDC_COLOR_OUTOFSTOCK 1060
#define IDC_COLOR_PARTSUPPLIED 1061
#define IDC_COLOR_UNAVAILABLE 1062
#define IDC_CHECK_RASDIALUP 1067
#define IDC_CONFIGURE 1068
#define IDC_EDIT_RASPREFIX 1072
#define IDC_STATIC_RASPREFIX 1073

// Response dialog (template 165)
#define IDD_ORDERRESPONSE_DIALOG 165
#define IDC_LIST_RESPONSE 1053

// Message dialog (template 167)
#define IDD_MESSAGE_DIALOG 167
