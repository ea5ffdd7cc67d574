// ClassicStyle: Qt's Fusion look with the frames of the old dialogs: a group box is an etched
// outline whose caption sits on its top line, and nothing inside it is tinted, so what the
// window paints inside a frame keeps its exact colours. Everything else is Fusion's.
#pragma once

#include <QProxyStyle>

class ClassicStyle : public QProxyStyle {
public:
    ClassicStyle();
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* pOption, QPainter* pPainter,
                            const QWidget* pWidget = nullptr) const override;
};
