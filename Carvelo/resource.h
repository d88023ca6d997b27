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

// Transmission dialog (template 130)
#define IDD_PLACEORDER_DIALOG 130
#define IDC_EDIT_BISYNC 1024
#define IDC_STATIC_STATUS 1050

// History dialog (template 145)
#define IDD_HISTORY_DIALOG 145

// Settings dialog (template 164)
#define IDD_SETTINGS_DIALOG 164

// Response dialog (template 165)
#define IDD_ORDERRESPONSE_DIALOG 165
#define IDC_LIST_RESPONSE 1053

// Message dialog (template 167)
#define IDD_MESSAGE_DIALOG 167
