/*
 * Finds resources by number in tables it borrows through one shared pointer and never frees,
 * scanning from the front, so the first of two entries with the same number wins.
 */
#include "ResourceTable.h"

namespace {
const ResourceTable* g_pResources = nullptr;
}  // namespace

void AfxSetResources(const ResourceTable* pResources)
{
    g_pResources = pResources;
}

const ResourceTable* AfxGetResources()
{
    return g_pResources;
}

const DialogTemplate* FindResourceDialog(UINT nID)
{
    // Testing the pointer before the count makes a lookup without tables end at nullptr.
    for (std::size_t i = 0; g_pResources && i < g_pResources->dialogCount; ++i)
        if (g_pResources->dialogs[i]->id == nID)
            return g_pResources->dialogs[i];
    return nullptr;
}

const char* FindResourceString(UINT nID)
{
    for (std::size_t i = 0; g_pResources && i < g_pResources->stringCount; ++i)
        if (g_pResources->strings[i].id == nID)
            return g_pResources->strings[i].text;
    return nullptr;
}

HICON FindResourceIcon(UINT nID)
{
    for (std::size_t i = 0; g_pResources && i < g_pResources->iconCount; ++i)
        if (g_pResources->icons[i]->id == nID)
            return g_pResources->icons[i];
    return nullptr;
}
