// Resource ids of the program.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_CARVELO_DIALOG 102
#define IDC_LIST_ORDER 1000
#define IDC_EDIT_NOTES 1054

#define IDS_ABOUTBOX 101
#define IDP_SOCKETS_INIT_FAILED 103
