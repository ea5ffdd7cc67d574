// Builds a dialog window from its template and runs it. Controls are made in template order,
// which Qt's focus chain then follows for Tab; statics and group boxes let clicks through to
// the window's surface, as the old dialogs did.
#include "CDialog.h"

#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <utility>

#include "AccessibleControls.h"
#include "BoxPlacement.h"
#include "CButton.h"
#include "CComboBox.h"
#include "CDataExchange.h"
#include "CEdit.h"
#include "CListBox.h"
#include "CWinApp.h"
#include "DialogSurface.h"
#include "DialogUnits.h"
#include "FocusArea.h"
#include "IconPixmap.h"
#include "ResourceTable.h"
#include "StatusText.h"

namespace {

QRect ControlRect(const DialogItem& item)
{
    const int left = HorizontalPixels(item.x);
    const int top = VerticalPixels(item.y);
    return QRect(left, top, HorizontalPixels(item.x + item.cx) - left,
                 VerticalPixels(item.y + item.cy) - top);
}

QWidget* MakeStandardWidget(const DialogItem& item, QWidget* pParent)
{
    const QString text = QString::fromUtf8(item.text);
    switch (item.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, pParent);
        // Enter is the dialog's own business (the layer presses the focused button itself);
        // the default button only looks the part.
        button->setAutoDefault(false);
        button->setDefault(item.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text, pParent);
    case ControlKind::AutoRadioButton: {
        auto* radio = new QRadioButton(text, pParent);
        // The layer keeps each template group exclusive, so a group may also have none set.
        radio->setAutoExclusive(false);
        return radio;
    }
    case ControlKind::LeftText:
        return new QLabel(text, pParent);
    case ControlKind::Edit:
        return new QLineEdit(pParent);
    case ControlKind::ComboBox:
        break;
    case ControlKind::ListBox: {
        auto* list = new QListWidget(pParent);
        // Every line is one line of text: adding a line then measures that line alone, not the
        // whole list again, so a long chat never slows the window down.
        list->setUniformItemSizes(true);
        return list;
    }
    case ControlKind::FocusArea:
        break;
    case ControlKind::StatusText:
        return new StatusText(text, pParent);
    case ControlKind::Icon: {
        auto* label = new QLabel(pParent);
        label->setPixmap(IconPixmap(FindResourceIcon(UINT(atoi(item.text))), 32));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    }
    return nullptr;
}

std::unique_ptr<CWnd> MakeWrapper(ControlKind kind)
{
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::AutoRadioButton:
        return std::make_unique<CButton>();
    case ControlKind::Edit:
        return std::make_unique<CEdit>();
    case ControlKind::ComboBox:
        return std::make_unique<CComboBox>();
    case ControlKind::ListBox:
        return std::make_unique<CListBox>();
    default:
        return std::make_unique<CWnd>();
    }
}

bool IsClickThrough(ControlKind kind)
{
    return kind == ControlKind::GroupBox || kind == ControlKind::LeftText || kind == ControlKind::Icon ||
           kind == ControlKind::StatusText;
}

// Controls a static text names when it stands right before them in the template.
bool TakesLabel(ControlKind kind)
{
    return kind == ControlKind::Edit || kind == ControlKind::ComboBox || kind == ControlKind::ListBox;
}

void ApplyStyle(QWidget* pWidget, const DialogItem& item)
{
    QRect rect = ControlRect(item);
    // Our sans-serif face runs a little wider than the old dialog font: a static text keeps
    // its place and grows to the right rather than lose its last letters.
    if (item.kind == ControlKind::LeftText)
        rect.setWidth(std::max(rect.width(), pWidget->sizeHint().width()));
    pWidget->setGeometry(rect);
    pWidget->setEnabled(!(item.style & CS_DISABLED));
    if (item.kind == ControlKind::FocusArea) {
        pWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        pWidget->setFocusPolicy(Qt::TabFocus);
        return;
    }
    if (IsClickThrough(item.kind)) {
        pWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        pWidget->setFocusPolicy(Qt::NoFocus);
        return;
    }
    // A click on a control, disabled or not, never reaches the window's surface.
    pWidget->setAttribute(Qt::WA_NoMousePropagation);
    pWidget->setFocusPolicy((item.style & CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (auto* list = qobject_cast<QListWidget*>(pWidget))
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
    m_systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
}

CDialog::~CDialog()
{
    DestroyWindow();
}

BOOL CDialog::DestroyWindow()
{
    if (!m_pSurface)
        return FALSE;
    m_controls.clear();
    delete std::exchange(m_pSurface, nullptr);
    Attach(nullptr);
    return TRUE;
}

BOOL CDialog::Create()
{
    m_pTemplate = FindResourceDialog(m_nIDTemplate);
    if (!m_pTemplate || m_pSurface)
        return FALSE;
    BuildFromTemplate();
    const BOOL bDefaultFocus = OnInitDialog();
    CentreOverOwner(m_pSurface);
    m_pSurface->show();
    if (bDefaultFocus)
        SetInitialFocus();
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    if (!Create())
        return -1;
    RunModalLoop();
    return m_nModalResult;
}

void CDialog::RunModalLoop()
{
    QEventLoop loop;
    m_pModalLoop = &loop;
    if (m_pSurface->isVisible())
        loop.exec(QEventLoop::DialogExec);
    m_pModalLoop = nullptr;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    if (m_pSurface)
        m_pSurface->hide();
    if (m_pModalLoop)
        m_pModalLoop->exit(nResult);
}

void CDialog::BuildFromTemplate()
{
    QWidget* parent = m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr;
    // The main window is a window of its own with a task-bar entry; a box with an owner is a dialog.
    const Qt::WindowFlags kind = parent ? Qt::Dialog : Qt::Window;
    m_pSurface = new DialogSurface(this, parent,
                                   kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Attach(m_pSurface);
    if (parent)
        m_pSurface->setWindowModality(Qt::WindowModal);
    m_pSurface->setWindowTitle(QString::fromUtf8(m_pTemplate->caption));
    m_pSurface->setFixedSize(HorizontalPixels(m_pTemplate->cx), VerticalPixels(m_pTemplate->cy));
    // A box with an owner is centred over it once it is made (see Create).
    if (!parent)
        m_pSurface->move(m_pTemplate->x, m_pTemplate->y);

    AccessibleControls::Install();
    m_controls.reserve(m_pTemplate->count);
    for (std::size_t i = 0; i < m_pTemplate->count; ++i) {
        const DialogItem& item = m_pTemplate->items[i];
        QWidget* widget = MakeWidget(item);
        ApplyStyle(widget, item);
        widget->installEventFilter(m_pSurface);
        auto wrapper = MakeWrapper(item.kind);
        wrapper->Attach(widget);
        m_controls.push_back(Control{item.id, &item, widget, std::move(wrapper)});
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const std::size_t index = m_controls.size() - 1;
            QObject::connect(button, &QAbstractButton::clicked, m_pSurface,
                             [this, index] { OnControlClicked(m_controls[index]); });
        }
    }
    NameFieldsByLabels();
}

// As on the classic desktop, a static text right before a field, a list or a combo box in the
// template is its label: a screen reader names the control by it, and tells the label is one.
void CDialog::NameFieldsByLabels()
{
    for (std::size_t i = 0; i + 1 < m_controls.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(m_controls[i].widget);
        const Control& field = m_controls[i + 1];
        if (m_controls[i].item->kind != ControlKind::LeftText || !label || !TakesLabel(field.item->kind))
            continue;
        label->setBuddy(field.widget);
        const QString name = AccessibleControls::WithoutMnemonic(label->text());
        field.widget->setAccessibleName(name);
        // Qt names a combo box on Linux by its text and its label by a relation; the text field
        // inside it is named by the label itself.
        if (auto* combo = qobject_cast<QComboBox*>(field.widget); combo && combo->lineEdit())
            combo->lineEdit()->setAccessibleName(name);
    }
}

// A combo box tells the dialog more than clicks; a focus area is read through the dialog.
QWidget* CDialog::MakeWidget(const DialogItem& item)
{
    const UINT nID = UINT(item.id);
    if (item.kind == ControlKind::FocusArea)
        return new FocusArea(this, nID, QString::fromUtf8(item.text), m_pSurface);
    if (item.kind != ControlKind::ComboBox)
        return MakeStandardWidget(item, m_pSurface);
    return CComboBox::CreateControl(m_pSurface, [this, nID](UINT nCode) { OnControlNotify(nID, nCode); });
}

void CDialog::TellAreaChanges()
{
    for (const Control& control : m_controls)
        if (control.item->kind == ControlKind::FocusArea)
            static_cast<FocusArea*>(control.widget)->TellChanges();
}

// The focus goes to the first control that Tab would reach, with its text selected.
void CDialog::SetInitialFocus()
{
    for (const Control& control : m_controls) {
        QWidget* w = control.widget;
        if (w->focusPolicy() == Qt::StrongFocus && w->isEnabled() && w->isVisibleTo(m_pSurface)) {
            GotoDlgCtrl(control.wrapper.get());
            return;
        }
    }
}

// The program moves the focus, not the player's Tab: a focus area can tell the two apart.
void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    QWidget* w = pWndCtrl->GetWidget();
    w->setFocus(Qt::OtherFocusReason);
    if (auto* combo = qobject_cast<QComboBox*>(w))
        w = combo->lineEdit();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->selectAll();
}

const CDialog::Control* CDialog::FindControl(int nID) const
{
    for (const Control& control : m_controls)
        if (control.id == nID && nID != -1)
            return &control;
    return nullptr;
}

const CDialog::Control* CDialog::FindControl(const QWidget* pWidget) const
{
    for (const Control& control : m_controls)
        if (control.widget == pWidget)
            return &control;
    return nullptr;
}

CWnd* CDialog::GetDlgItem(int nID) const
{
    const Control* control = FindControl(nID);
    return control ? control->wrapper.get() : nullptr;
}

int CDialog::GetFocusID() const
{
    const Control* control = m_pSurface ? FindControl(m_pSurface->focusWidget()) : nullptr;
    return control ? control->id : 0;
}

// An automatic radio button checks itself and clears the others of its group before the
// window hears of the click.
void CDialog::OnControlClicked(const Control& control)
{
    if (control.item->kind == ControlKind::AutoRadioButton) {
        const auto first = m_controls.begin() + (&control - m_controls.data());
        auto groupStart = first;
        while (groupStart != m_controls.begin() && !(groupStart->item->style & CS_GROUP))
            --groupStart;
        for (auto it = groupStart; it != m_controls.end(); ++it) {
            if (it != groupStart && (it->item->style & CS_GROUP))
                break;
            if (auto* radio = qobject_cast<QRadioButton*>(it->widget))
                radio->setChecked(it->widget == control.widget);
        }
    }
    OnCommand(UINT(control.id));
}

void CDialog::OnCommand(UINT nID)
{
    if (nID == IDOK)
        OnOK();
    else if (nID == IDCANCEL)
        OnCancel();
}

void CDialog::OnKeyEnter()
{
    if (auto* button = qobject_cast<QPushButton*>(m_pSurface->focusWidget())) {
        if (FindControl(button) && button->isEnabled()) {
            button->click();
            return;
        }
    }
    OnEnterKey(UINT(GetFocusID()));
}

void CDialog::OnEnterKey(UINT)
{
    OnOK();
}

void CDialog::OnEscapeKey()
{
    OnCancel();
}

void CDialog::OnHelp()
{
    AfxGetApp()->OnHelp();
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

CMenu* CDialog::GetSystemMenu(BOOL)
{
    return &m_systemMenu;
}
