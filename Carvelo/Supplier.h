// The supplier's addresses: the defaults of a new installation and the web update's download.
// Placeholders (a reserved example domain, a fictional telephone number) until the supplier's own are known.
#pragma once

#define SUPPLIER_ORDER_HOST "orders.quelp.example"
#define SUPPLIER_MODEM_NUMBER "555-0100"
#define SUPPLIER_UPDATE_URL "https://updates.quelp.example/VorlUpdate.exe"
