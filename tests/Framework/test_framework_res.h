/*
 * Numeric IDs for one test dialog and its text, check, radio, combo, list and push controls.
 */
#pragma once
#define IDD_TEST_BASIC 200
#define IDC_TEXT_A 1001
#define IDC_PORT 1002
#define IDC_TEXT_B 1003
#define IDC_CHECK 1004
#define IDC_RADIO1 1005
#define IDC_RADIO2 1006
#define IDC_RADIO3 1007
#define IDC_COMBO 1008
#define IDC_LIST 1009
#define IDC_PUSH1 1010
#define IDC_PUSH2 1011
