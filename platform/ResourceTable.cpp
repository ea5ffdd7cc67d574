#include "ResourceTable.h"

const DialogTemplate* FindResourceDialog(UINT nID)
{
    for (std::size_t i = 0; i < kAppResources.dialogCount; ++i)
        if (kAppResources.dialogs[i]->id == nID)
            return kAppResources.dialogs[i];
    return nullptr;
}

const char* FindResourceString(UINT nID)
{
    for (std::size_t i = 0; i < kAppResources.stringCount; ++i)
        if (kAppResources.strings[i].id == nID)
            return kAppResources.strings[i].text;
    return nullptr;
}

HICON FindResourceIcon(UINT nID)
{
    for (std::size_t i = 0; i < kAppResources.iconCount; ++i)
        if (kAppResources.icons[i]->id == nID)
            return kAppResources.icons[i];
    return nullptr;
}
