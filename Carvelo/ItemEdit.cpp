#include "ItemEdit.h"

CItemEdit::CItemEdit() : m_nLimit(255) {}

CItemEdit::~CItemEdit() = default;
