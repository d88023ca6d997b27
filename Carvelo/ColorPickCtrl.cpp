#include "ColorPickCtrl.h"

CColorPickCtrl::CColorPickCtrl() : m_crColor(0) {}

CColorPickCtrl::~CColorPickCtrl() = default;
