// Host of the supplier's web site, from which the web update downloads the updater.
#pragma once

#define SUPPLIER_UPDATE_HOST "updates.quelp.example"
