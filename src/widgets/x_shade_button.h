#pragma once
// CxShadeButton: a push button whose faces are generated shaded 8-bit
// palettised images with a per-instance tint, with hover, checkbox and radio
// behaviour, a tooltip, and a caption that may stay protected until drawn.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>

namespace varnok64 {

class CxShadeButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum CheckMode { kPushButton = 0, kCheckBox = 2, kRadioButton = 4 };
  static constexpr int kShadeSoft = 5;  // the shade kind every caller uses

  explicit CxShadeButton(QWidget* parent = nullptr);

  // Builds the faces for the current size: kind 5 (light at the left, dark at
  // the right along a cubic curve), grain of +-granularity palette steps,
  // hover faces tinted `highlight` percent towards the highlight colour,
  // `coloring` percent towards `tint`, noise values 0..31 per button.
  void SetShade(int shadeKind, int granularity, int highlight, int coloring, const QColor& tint,
                int highlight2, int greenNoise, int redNoise);
  // Caption font: face (at most 31 characters), height in pixels, weight 0..1000.
  void SetTextFont(const QString& face, int height, int weight);
  void SetCheck(bool checked);
  bool GetCheck() const { return checked_; }
  void SetToolTipText(const QString& normal, const QString& whenChecked = QString());
  // The dialog group: radio buttons of one parent and group uncheck each other.
  void SetGroup(int group) { group_ = group; }
  int Group() const { return group_; }
  void SetDefault(bool on) {
    default_ = on;
    update();
  }

  // Members the owning dialog sets directly.
  short m_iBorderInset = 4;
  int m_iBorderWidth = 1;
  bool m_bFlat = false;
  QColor m_crTextColor;
  int m_nTextFormat;
  int m_nCaptionMode = 1;  // 1: the window text is the caption; else it is protected
  int m_nKeyOffset = 0;    // key offset of a protected caption (0..31)
  int m_nCheckMode = kPushButton;
  QIcon m_hIcon;
  QIcon m_hIconHover;

  // The generated faces (null until SetShade).
  const QImage& NormalFace() const { return normal_; }
  const QImage& HoverFace() const { return hover_; }
  const QImage& PressedFace() const { return pressed_; }
  const QImage& DisabledFace() const { return disabled_; }
  const QImage& FocusRow() const { return focusRow_; }
  const QImage& FocusColumn() const { return focusColumn_; }
  bool IsHovering() const { return hovering_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void OnClicked();
  void ClearCheckFromGroup();
  void UpdateToolTip();
  void DrawCaption(QPainter& painter, const QRect& rect, const QColor& colour, const QString& caption) const;

  bool checked_ = false;
  bool hovering_ = false;
  bool default_ = false;
  int group_ = 0;
  QFont captionFont_;
  QString tipNormal_;
  QString tipChecked_;
  QImage normal_, hover_, pressed_, disabled_, focusRow_, focusColumn_;
};

}  // namespace varnok64
