// A panel painted with a radial gradient and a lowered bevel.
#include "gui/GradientPanel.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace linkvane {

TGradientPanel::TGradientPanel(QWidget* Parent) : QWidget(Parent) {
    // The gradient covers every pixel, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradientPanel::SetStartColor(const QColor& Color) {
    m_startColor = Color;
    update();
}

void TGradientPanel::SetEndColor(const QColor& Color) {
    m_endColor = Color;
    update();
}

void TGradientPanel::SetBorderWidth(int Width) {
    m_borderWidth = std::max(0, Width);
    update();
}

void TGradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const qreal radius = std::max(1.0, std::hypot(area.width(), area.height()));
    QRadialGradient gradient(area.topLeft(), radius);
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);
    painter.fillRect(area, gradient);

    // A lowered bevel: shadow along the top and left, light along the bottom
    // and right, one line per pixel of the border.
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    for (int i = 0; i < m_borderWidth; ++i) {
        const QRect edge = area.adjusted(i, i, -i, -i);
        if (edge.width() <= 1 || edge.height() <= 1) {
            break;
        }
        painter.setPen(shadow);
        painter.drawLine(edge.topLeft(), edge.topRight());
        painter.drawLine(edge.topLeft(), edge.bottomLeft());
        painter.setPen(light);
        painter.drawLine(edge.bottomLeft(), edge.bottomRight());
        painter.drawLine(edge.topRight(), edge.bottomRight());
    }
}

} // namespace linkvane
