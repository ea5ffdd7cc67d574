/*
 * Computes the client-pixel points the driver aims at. Controls are found by number in the main
 * dialog's template and converted from dialog units; cells take the middle of the box that the
 * board geometry gives.
 */
#include "Layout.h"

#include <cstdio>
#include <cstdlib>

#include "dialog/CellBoxes.h"
#include "platform/DialogUnits.h"
#include "resources/Resources.h"
#include "resources/resource.h"

namespace layout {

Point Control(int id)
{
    AfxSetResources(&kAppResources);
    const DialogTemplate* main = FindResourceDialog(IDD_MAIN);
    for (std::size_t i = 0; main && i < main->count; ++i) {
        const DialogItem& item = main->items[i];
        if (item.id == id) {
            // Each edge is converted from its own dialog coordinate before halving, so no
            // separately rounded width enters.
            const int left = HorizontalPixels(item.x);
            const int top = VerticalPixels(item.y);
            return {(left + HorizontalPixels(item.x + item.cx)) / 2,
                    (top + VerticalPixels(item.y + item.cy)) / 2};
        }
    }
    // Reached for an unknown number and also when the template itself is not found.
    std::fprintf(stderr, "watch: no control %d in the main window\n", id);
    std::exit(2);
}

namespace {

Point Centre(const CellBox& box)
{
    return {(box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2};
}

}  // namespace

Point OwnCell(int cell)
{
    return Centre(OwnCellBox(cell));
}

Point EnemyCell(int cell)
{
    return Centre(EnemyCellBox(cell));
}

Point FirstPaint()
{
    // The line just left of column A, level with the middle of row 2.
    const Point cell = OwnCell(kBoardSide);
    return {OwnCellBox(kBoardSide).xMin - 1, cell.y};
}

}  // namespace layout
