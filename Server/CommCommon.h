// Texts shared by the line communications layer.
#pragma once

// Order-line status code of the server's reply -> the text the response shows.
// Code 3 is formatted with the quantity into one buffer shared by all calls:
// copy the result before the next call.
const char* GetResponseText(int nCode, int nQty);
