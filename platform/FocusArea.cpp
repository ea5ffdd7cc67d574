/*
 * Presents a focus area to assistive technology as a table of cells with row and column headers.
 * The accessible objects hold only a position and read names, places and the cursor through the
 * area's cached copy of the dialog's table. A change marks that copy stale, and the next reader
 * fetches it again from the dialog. When accessibility is active, the area also compares old names
 * with new ones and reports renamed cells first, then a newly focused cell.
 */
#include "FocusArea.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMetaObject>
#include <utility>
#include <vector>

namespace {

QString TextOf(const CString& str)
{
    return QString::fromUtf8(str.str());
}

// Declared ahead because parts point back to their table. The part methods that call into it are
// defined after the class is complete.
class AreaAccessible;

// A cell or a header of an area's table: no object of its own, read through the table.
class PartAccessible : public QAccessibleInterface {
public:
    explicit PartAccessible(AreaAccessible* pTable) : m_pTable(pTable) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    const FocusArea* Area() const;
    // Not owned: the table deletes its parts in its own destructor, so the pointer is good for a
    // part's whole life.
    AreaAccessible* m_pTable;
};

// The header of one row (its number) or one column (its letter).
class HeaderAccessible : public PartAccessible {
public:
    HeaderAccessible(AreaAccessible* pTable, bool bRow, int nIndex)
        : PartAccessible(pTable), m_bRow(bRow), m_nIndex(nIndex)
    {
    }

    QString text(QAccessible::Text t) const override;
    QRect rect() const override { return QRect(); }
    QAccessible::Role role() const override
    {
        return m_bRow ? QAccessible::RowHeader : QAccessible::ColumnHeader;
    }
    QAccessible::State state() const override { return QAccessible::State(); }

private:
    bool m_bRow;
    int m_nIndex;
};

// One cell: its name and place are the dialog's; it is focused while the cursor stands on it.
class CellAccessible : public PartAccessible, public QAccessibleTableCellInterface {
public:
    CellAccessible(AreaAccessible* pTable, int nCell) : PartAccessible(pTable), m_nCell(nCell) {}

    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // With two base classes the cell interface sits at its own address within the object. The
        // cast has to happen before the pointer becomes void*, or the caller would use the wrong
        // base.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this)
                                                    : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

    int Cell() const { return m_nCell; }

private:
    int m_nCell;
};

// The area as a table. Its cells and headers are made when first asked for, registered with
// Qt's accessibility (which numbers them for the bridge) and unregistered with the table.
class AreaAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit AreaAccessible(FocusArea* pArea) : QAccessibleWidget(pArea, QAccessible::Table, pArea->Name()) {}
    ~AreaAccessible() override
    {
        // The part vectors hold plain pointers, and deleting by id both removes the interface from
        // Qt's cache and frees it. Deleting the parts directly as well would free them twice.
        for (const QAccessible::Id id : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    const FocusArea* Area() const { return static_cast<const FocusArea*>(widget()); }
    // The number of names decides how many cells exist, not rows times columns, so a cell without
    // a name is never handed out.
    int Cells() const { return int(Area()->Table().cellNames.size()); }

    int childCount() const override { return Cells(); }
    // An index out of range gives nullptr. focusChild relies on this, since FocusedCell returns -1
    // when no cell has the focus.
    QAccessibleInterface* child(int nIndex) const override
    {
        return nIndex >= 0 && nIndex < Cells()
                   ? Part(m_cells, nIndex, [&] { return new CellAccessible(Self(), nIndex); })
                   : nullptr;
    }
    // Headers are not counted among the children, so they yield -1, as does a cell that belongs to
    // another area's table.
    int indexOfChild(const QAccessibleInterface* pChild) const override
    {
        const auto* cell = dynamic_cast<const CellAccessible*>(pChild);
        return cell && cell->table() == this ? cell->Cell() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point and the cell rectangles are both in screen coordinates. The search makes the
        // cells it passes if they do not exist yet, and the first one containing the point wins.
        for (int i = 0; i < Cells(); ++i)
            if (QAccessibleInterface* cell = child(i); cell->rect().contains(x, y))
                return cell;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override { return child(Area()->FocusedCell()); }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Headers are reached through the cells and not as children. The index is checked against the
    // current row or column count, so a header made for a larger table is no longer returned once
    // the table shrinks.
    QAccessibleInterface* Header(bool bRow, int nIndex) const
    {
        const int nCount = bRow ? rowCount() : columnCount();
        if (nIndex < 0 || nIndex >= nCount)
            return nullptr;
        return Part(bRow ? m_rowHeaders : m_columnHeaders, nIndex,
                    [&] { return new HeaderAccessible(Self(), bRow, nIndex); });
    }

    // The table interface: no caption object, no summary, nothing selected or selectable.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int nRow, int nColumn) const override
    {
        if (nRow < 0 || nRow >= rowCount() || nColumn < 0 || nColumn >= columnCount())
            return nullptr;
        // Cells are numbered row by row: with 10 columns, row 2 and column 3 give 2 * 10 + 3 = 23.
        // child checks the result again, because there may be fewer names than places in the grid.
        return child(nRow * columnCount() + nColumn);
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int nColumn) const override { return HeaderText(false, nColumn); }
    QString rowDescription(int nRow) const override { return HeaderText(true, nRow); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return Area()->Table().nColumns; }
    int rowCount() const override { return Area()->Table().nRows; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    QString HeaderText(bool bRow, int nIndex) const
    {
        const std::vector<CString>& headers =
            bRow ? Area()->Table().rowHeaders : Area()->Table().columnHeaders;
        // The header list may be shorter than the row or column count, in which case the text is
        // empty.
        return nIndex >= 0 && nIndex < int(headers.size()) ? TextOf(headers[std::size_t(nIndex)]) : QString();
    }

private:
    // Qt's query methods are const, but the parts they create keep a non-const pointer to the
    // table.
    AreaAccessible* Self() const { return const_cast<AreaAccessible*>(this); }

    // Returns the part at an index, making it on first request, so repeated queries get the same
    // object and the same id. Callers check that the index is not negative. Asking for index 5 of
    // an empty vector grows it to six null slots and fills only the last.
    template <class Make>
    QAccessibleInterface* Part(std::vector<QAccessibleInterface*>& parts, int nIndex, Make make) const
    {
        if (int(parts.size()) <= nIndex)
            parts.resize(std::size_t(nIndex) + 1, nullptr);
        QAccessibleInterface*& part = parts[std::size_t(nIndex)];
        if (!part) {
            part = make();
            // Each id is kept because the destructor frees the parts through it.
            m_ids.push_back(QAccessible::registerAccessibleInterface(part));
        }
        return part;
    }

    // Caches filled from const queries. They only grow: parts beyond a shrunken table stay
    // registered until the table itself goes.
    mutable std::vector<QAccessibleInterface*> m_cells;
    mutable std::vector<QAccessibleInterface*> m_rowHeaders;
    mutable std::vector<QAccessibleInterface*> m_columnHeaders;
    mutable std::vector<QAccessible::Id> m_ids;
};

QWindow* PartAccessible::window() const
{
    return m_pTable->window();
}

QAccessibleInterface* PartAccessible::parent() const
{
    return m_pTable;
}

const FocusArea* PartAccessible::Area() const
{
    return m_pTable->Area();
}

QString HeaderAccessible::text(QAccessible::Text t) const
{
    return t == QAccessible::Name ? m_pTable->HeaderText(m_bRow, m_nIndex) : QString();
}

QString CellAccessible::text(QAccessible::Text t) const
{
    const std::vector<CString>& names = Area()->Table().cellNames;
    // A cell object can outlast its name when the table shrinks, so the index is checked at each
    // reading.
    if (t != QAccessible::Name || m_nCell >= int(names.size()))
        return QString();
    return TextOf(names[std::size_t(m_nCell)]);
}

// The dialog gives the cell's place in its window; assistive technology takes it on the screen.
QRect CellAccessible::rect() const
{
    const std::vector<CRect>& rects = Area()->Table().cellRects;
    // The rectangles are relative to the parent window and not to the area, so the parent does the
    // mapping. Only the corner is mapped; the size is taken as it is.
    const QWidget* window = Area()->parentWidget();
    if (m_nCell >= int(rects.size()) || !window)
        return QRect();
    const CRect& box = rects[std::size_t(m_nCell)];
    return QRect(window->mapToGlobal(QPoint(box.left, box.top)), QSize(box.Width(), box.Height()));
}

QAccessible::State CellAccessible::state() const
{
    QAccessible::State state;
    state.focusable = true;
    state.focused = Area()->FocusedCell() == m_nCell;
    state.disabled = !Area()->isEnabled();
    state.invisible = !Area()->isVisible();
    return state;
}

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const
{
    return {m_pTable->Header(false, columnIndex())};
}

QList<QAccessibleInterface*> CellAccessible::rowHeaderCells() const
{
    return {m_pTable->Header(true, rowIndex())};
}

int CellAccessible::columnIndex() const
{
    const int nColumns = m_pTable->columnCount();
    // The reverse of cellAt's numbering: cell 23 of a table with 10 columns is in column 3, and
    // rowIndex gives row 2. A table without columns yields 0 instead of a division by zero.
    return nColumns > 0 ? m_nCell % nColumns : 0;
}

int CellAccessible::rowIndex() const
{
    const int nColumns = m_pTable->columnCount();
    return nColumns > 0 ? m_nCell / nColumns : 0;
}

QAccessibleInterface* CellAccessible::table() const
{
    return m_pTable;
}

void Tell(QAccessibleInterface* pInterface, QAccessible::Event event)
{
    // Callers pass on what child returns, which is nullptr for an index out of range.
    if (!pInterface)
        return;
    QAccessibleEvent news(pInterface, event);
    QAccessible::updateAccessibility(&news);
}

}  // namespace

FocusArea::FocusArea(const CDialog* pOwner, UINT nID, const QString& strName, QWidget* pParent)
    : QWidget(pParent), m_pOwner(pOwner), m_nID(nID), m_strName(strName)
{
}

// Reads the dialog's table only when the copy is stale, so the many small queries of one pass
// share a single read. The reference returned is to m_table itself, and its contents change at the
// next refresh.
const CDialog::AreaTable& FocusArea::Table() const
{
    if (m_bStale) {
        CDialog::AreaTable table;
        if (m_pOwner->ReadAreaTable(m_nID, &table))
            m_table = std::move(table);
        // Cleared even when the read fails: m_table then keeps what it held, and the dialog is not
        // asked again until TellChanges marks the copy stale.
        m_bStale = false;
    }
    return m_table;
}

// Gives the cursor's cell only while the area has the keyboard focus and the cursor lies within
// the named cells; otherwise -1.
int FocusArea::FocusedCell() const
{
    const int nCursor = Table().nCursor;
    return hasFocus() && nCursor >= 0 && nCursor < int(Table().cellNames.size()) ? nCursor : -1;
}

// Nothing is asked of the dialog while nobody listens: a paint costs what it cost before.
void FocusArea::TellChanges()
{
    // Set before the test for listeners, so a reader that comes later still gets current data.
    m_bStale = true;
    if (!QAccessible::isActive())
        return;
    // The old names must be taken out before Table() refreshes m_table, because "now" refers to
    // that same object and would otherwise be compared with itself.
    const std::vector<CString> before = std::exchange(m_table.cellNames, {});
    const CDialog::AreaTable& now = Table();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    if (!table)
        return;
    // Only indices present in both lists are compared. On a first read the old list is empty, so
    // no cell is reported as renamed.
    for (std::size_t i = 0; i < before.size() && i < now.cellNames.size(); ++i)
        if (!(before[i] == now.cellNames[i]))
            Tell(table->child(int(i)), QAccessible::NameChanged);
    const int nFocus = FocusedCell();
    // The focus is reported only when it has moved to another cell, so a repaint with the cursor
    // still on cell 23 does not announce that cell again.
    if (nFocus >= 0 && nFocus != m_nToldFocus)
        Tell(table->child(nFocus), QAccessible::Focus);
    m_nToldFocus = nFocus;
}

// Qt tells of the area's own focus after the area has taken the keyboard; the cursor's cell is
// told after that, so that a screen reader's attention ends on the cell.
bool FocusArea::event(QEvent* pEvent)
{
    // The queued call runs once control is back in the event loop, after QWidget::event below has
    // handled the focus. With the area as its context, it is dropped if the area is destroyed
    // first.
    if (pEvent->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(
            this, [this] { TellChanges(); }, Qt::QueuedConnection);
    // Forgetting the told cell makes it count as new when the focus returns, even if the cursor
    // has not moved.
    if (pEvent->type() == QEvent::FocusOut)
        m_nToldFocus = -1;
    return QWidget::event(pEvent);
}

// Gives nullptr for any object that is not a focus area. Each call for an area makes a new
// interface that is not stored here, so it passes to the caller.
QAccessibleInterface* FocusArea::AccessibleFor(QObject* pObject)
{
    auto* area = dynamic_cast<FocusArea*>(pObject);
    return area ? new AreaAccessible(area) : nullptr;
}
