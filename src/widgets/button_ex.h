#pragma once
// CButtonEx: an owner-drawn push button with its own background and text colours.

#include <QAbstractButton>
#include <QColor>

namespace varnok64 {

class CButtonEx : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CButtonEx(QWidget* parent = nullptr);

  void SetBkColor(const QColor& colour) {
    m_crBackground = colour;
    update();
  }
  void SetTextColor(const QColor& colour) {
    m_crText = colour;
    update();
  }

  QColor m_crBackground;
  QColor m_crText;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnok64
