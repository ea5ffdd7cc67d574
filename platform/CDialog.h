// CDialog: a window built from a dialog template (controls created in template order, dialog
// units converted at 1.5 x 1.625 pixels), run modally or opened for tests, with controls
// reached by number, the data exchange, Enter/Escape handling and the window's own menu; a
// screen reader reads each field by the label before it and each focus area as a table.
// Leaves out everything a template can hold that the program's two templates do not use.
#pragma once

#include <memory>
#include <vector>

#include "CMenu.h"
#include "CString.h"
#include "CWnd.h"

class CDataExchange;
class DialogSurface;
struct DialogItem;
struct DialogTemplate;

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window, initialises it and runs it until EndDialog; returns the result.
    virtual INT_PTR DoModal();
    // Creates the window, initialises it and shows it without waiting (tests drive it so).
    BOOL Create();
    void EndDialog(int nResult);
    // The window goes; the object stays. A derived dialog calls it from its own destructor, so
    // that the window, which calls the dialog's handlers, never outlives the derived part.
    BOOL DestroyWindow();
    // TRUE lets the window give the focus to the first control Tab reaches; FALSE says that the
    // dialog set the focus itself.
    virtual BOOL OnInitDialog();

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    CWnd* GetDlgItem(int nID) const;
    CMenu* GetSystemMenu(BOOL bRevert);

    // The number of the control that has the keyboard focus, or 0.
    int GetFocusID() const;
    // Gives a control the focus as Tab would: an edit field's text selected.
    void GotoDlgCtrl(CWnd* pWndCtrl);

    // A focus area as assistive technology (a screen reader) reads it: a table of cells, each
    // with a name of its own, and the cell the keyboard's cursor shows. The area's own name is
    // its text in the template.
    struct AreaTable {
        int nRows = 0;
        int nColumns = 0;
        std::vector<CString> rowHeaders;     // one a row, from the top
        std::vector<CString> columnHeaders;  // one a column, from the left
        std::vector<CString> cellNames;      // row by row
        std::vector<CRect> cellRects;        // where each cell stands in the window, row by row
        int nCursor = -1;                    // the cell the keyboard's cursor shows; -1 while hidden
    };
    // The layer's own: the area's table as the dialog gives it (GetAreaTable).
    BOOL ReadAreaTable(UINT nID, AreaTable* pTable) const { return GetAreaTable(nID, pTable); }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    // A click on a button or radio of the template.
    virtual void OnCommand(UINT nID);
    // What a control tells besides a click: a combo box's list opening (CBN_DROPDOWN), an item
    // chosen from it (CBN_SELCHANGE).
    virtual void OnControlNotify(UINT /*nID*/, UINT /*nCode*/) {}
    // Enter pressed while the focus is not on a push button: the OK command.
    virtual void OnEnterKey(UINT nFocusID);
    // The Escape key: the Cancel command. The close box and Alt+F4 go to OnCancel directly.
    virtual void OnEscapeKey();
    // The F1 key: the application's help command.
    virtual void OnHelp();
    // An arrow key, Home, End or Space pressed while a focus area of the template has the
    // keyboard; TRUE when the dialog took it. Enter there comes as OnEnterKey.
    virtual BOOL OnAreaKey(UINT /*nID*/, UINT /*nVirtKey*/) { return FALSE; }
    // A focus area got or lost the keyboard; bByTab when the player's Tab or Shift+Tab moved it
    // there, not the program.
    virtual void OnAreaFocus(UINT /*nID*/, BOOL /*bFocus*/, BOOL /*bByTab*/) {}
    // A letter, digit or other printable character typed while a focus area has the keyboard;
    // TRUE when the dialog took it.
    virtual BOOL OnAreaChar(UINT /*nID*/, UINT /*nChar*/) { return FALSE; }
    // Fills in the focus area's table (AreaTable); FALSE for an area that is no table. Asked when
    // assistive technology reads the area, and after each paint while it listens: the layer then
    // tells it which cells changed their names and where the cursor went.
    virtual BOOL GetAreaTable(UINT /*nID*/, AreaTable* /*pTable*/) const { return FALSE; }

private:
    friend class DialogSurface;
    friend void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);

    struct Control {
        int id;
        const struct DialogItem* item;
        QWidget* widget;
        std::unique_ptr<CWnd> wrapper;
    };

    void BuildFromTemplate();
    QWidget* MakeWidget(const DialogItem& item);
    void NameFieldsByLabels();
    // Tells assistive technology what changed in the focus areas (after a paint).
    void TellAreaChanges();
    void SetInitialFocus();
    const Control* FindControl(int nID) const;
    const Control* FindControl(const QWidget* pWidget) const;
    void OnControlClicked(const Control& control);
    void OnKeyEnter();
    void RunModalLoop();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    const DialogTemplate* m_pTemplate = nullptr;
    DialogSurface* m_pSurface = nullptr;
    std::vector<Control> m_controls;
    CMenu m_systemMenu;
    int m_nModalResult = 0;
    class QEventLoop* m_pModalLoop = nullptr;
};
