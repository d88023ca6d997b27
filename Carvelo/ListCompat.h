// Calls the item list's editing and price-column members where the list has them.
#pragma once

#include "DatabaseCtrl.h"

namespace ListCompat
{
template <class L> auto EndEdit(L& list, int) -> decltype(list.EndEdit(), void())
{
    list.EndEdit();
}
template <class L> void EndEdit(L&, long)
{
}

template <class L> auto BeginEdit(L& list, int) -> decltype(list.BeginEdit(), void())
{
    list.BeginEdit();
}
template <class L> void BeginEdit(L&, long)
{
}

template <class L> auto ShowPrice(L& list, bool bShow, int) -> decltype(list.ShowPrice(bShow), void())
{
    list.ShowPrice(bShow);
}
template <class L> void ShowPrice(L& list, bool bShow, long)
{
    list.m_bShowPrice = bShow;
}
} // namespace ListCompat
