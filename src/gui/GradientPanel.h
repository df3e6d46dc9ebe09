// A panel painted with a radial gradient and a lowered bevel.
#pragma once

#include <QColor>
#include <QWidget>

namespace linkvane {

/// A panel whose background is a radial gradient from its top-left corner:
/// StartColor there, EndColor at the far corner. A border of BorderWidth
/// pixels is drawn as a lowered bevel. Children are shown on top.
class TGradientPanel : public QWidget {
public:
    explicit TGradientPanel(QWidget* Parent = nullptr);

    QColor StartColor() const { return m_startColor; }
    void SetStartColor(const QColor& Color);
    QColor EndColor() const { return m_endColor; }
    void SetEndColor(const QColor& Color);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int Width);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QColor m_startColor = Qt::white;
    QColor m_endColor = Qt::white;
    int m_borderWidth = 0;
};

} // namespace linkvane
