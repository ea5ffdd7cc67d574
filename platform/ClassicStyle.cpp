/*
 * Draws a group box as a two-tone etched outline broken by its caption, and passes every other
 * complex control to the wrapped Fusion style.
 */
#include "ClassicStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

ClassicStyle::ClassicStyle() : QProxyStyle(QStyleFactory::create("Fusion"))
{
}

void ClassicStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* pOption,
                                      QPainter* pPainter, const QWidget* pWidget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(pOption);
    if (control != CC_GroupBox || !box) {
        QProxyStyle::drawComplexControl(control, pOption, pPainter, pWidget);
        return;
    }
    const QFontMetrics metrics = box->fontMetrics;
    // The top line runs through the middle of the caption's height. A one-pixel pen draws one
    // pixel beyond the rectangle's width and height, and the light copy shifts by one more, so
    // taking off two keeps both inside the box.
    const QRect frame = box->rect.adjusted(0, metrics.height() / 2, -2, -2);
    QRect label;
    if (!box->text.isEmpty())
        label = QRect(frame.left() + 6, box->rect.top(), metrics.horizontalAdvance(box->text) + 4,
                      metrics.height());

    pPainter->save();
    // Cutting the caption out of the clip interrupts both outlines without filling anything behind
    // the text. The restore lifts this clip, or the caption could not be drawn.
    pPainter->setClipRegion(QRegion(box->rect).subtracted(label));
    pPainter->setBrush(Qt::NoBrush);
    pPainter->setPen(box->palette.color(QPalette::Dark));
    pPainter->drawRect(frame);
    pPainter->setPen(box->palette.color(QPalette::Light));
    pPainter->drawRect(frame.translated(1, 1));
    pPainter->restore();

    if (!label.isNull()) {
        const QPalette::ColorGroup group =
            (box->state & State_Enabled) ? QPalette::Active : QPalette::Disabled;
        pPainter->setPen(box->palette.color(group, QPalette::WindowText));
        pPainter->drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, box->text);
    }
}
