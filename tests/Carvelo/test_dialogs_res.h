// Test-only dialog templates.
#pragma once

// A stand-in main window holding only the order list.
#define IDD_TEST_ORDER_HOST 9001
