/*
 * Numeric ids of the controls test dialog and each of its controls.
 */
#pragma once
#define IDD_CONTROLS 300
#define IDC_C_LIST 1101
#define IDC_C_TREE 1102
#define IDC_C_PLAINTREE 1103
#define IDC_C_HOTKEY 1104
#define IDC_C_PORT 1105
#define IDC_C_SPIN 1106
#define IDC_C_TIME 1107
